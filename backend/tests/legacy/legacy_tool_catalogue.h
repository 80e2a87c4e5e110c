// The catalogue as code, before it moved to catalogue/*.json; kept only to check the move.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace legacy {

struct ToolOption
{
    QString key;
    QString label;
    QStringList choices;
    QString defaultValue;

    QJsonObject toJson() const;
};

// One built-in tool: what it is called and the prompt it sends. Placeholders in the
// instruction and the template are written {{name}} and filled from the tool's inputs.
struct ToolDefinition
{
    QString id;
    QString name;
    QString description;
    QString category;
    bool enabled = true;
    QString systemInstruction;
    QString userPromptTemplate;
    double temperature = 0.2;
    int maxTokens = 1024;
    QList<ToolOption> options;

    QJsonObject toJson() const;
    // The definition written the way the catalogue source holds it, for pasting back.
    QString toCatalogText() const;
    const ToolOption *option(const QString &key) const;
};

// The built-in tool catalogue: the writing tools with their options, the Ask tool,
// summarise, the email and meeting assistants, the meeting generators and the office tools.
class ToolCatalogue
{
public:
    static const QList<ToolDefinition> &builtIns();
    static const ToolDefinition *builtIn(const QString &id);
    static QStringList categories();
    static QStringList meetingGenerators();
    static QStringList assistants();

    // Fills {{name}} placeholders in one pass, so a value that itself contains
    // "{{...}}" is never expanded again.
    static QString render(const QString &pattern, const QHash<QString, QString> &values);
};

} // namespace legacy
