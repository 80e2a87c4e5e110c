#pragma once

#include <quillory/catalogue/tool_catalogue.h>

#include <QHash>
#include <QJsonObject>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace quillory::backend {

// A drop-down of a tool, as catalogue/tools.json describes it.
using ToolOption = CatalogueOption;

// The option as the API lists it: key, label, choices and default.
QJsonObject optionJson(const ToolOption &option);

// One built-in tool: what it is called (its record in catalogue/tools.json) and the prompt
// it sends (its record in catalogue/prompts.json). Placeholders in the instruction and the
// template are written {{name}} and filled from the tool's inputs.
struct ToolDefinition {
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
    // The tool's record in catalogue/prompts.json.
    QJsonObject promptRecord() const;
    // What is pasted into the catalogue files: the record for prompts.json and the fields of
    // tools.json that the catalog lab edits, keyed by file name, as indented JSON text.
    QString toCatalogueText() const;
    const ToolOption *option(const QString &key) const;
};

// The tools the backend runs by id. The catalogue does not load without them.
struct CoreTools {
    static constexpr QLatin1String ask{"ask_ai"};
    static constexpr QLatin1String proofread{"proofread"};
    static constexpr QLatin1String liveNotes{"meeting_live_notes"};
    static constexpr QLatin1String documentDraft{"document_generate"};
    static constexpr QLatin1String formula{"excel_formula"};
    static constexpr QLatin1String narrative{"sheet_narrative"};
    static constexpr QLatin1String taskList{"task_list"};
    static constexpr QLatin1String slideOutline{"slide_outline"};
};

// A catalogue file that is missing or does not hold what the backend needs. The message
// names the file and the fault.
class CatalogueError : public std::runtime_error {
public:
    explicit CatalogueError(const QString &message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromStdString(what()); }
};

// The built-in tools: the records of catalogue/tools.json that have a prompt in
// catalogue/prompts.json, in the order of tools.json. Both files are shared data (the
// application module reads tools.json too) and are embedded in the program.
class ToolCatalogue {
public:
    static constexpr QLatin1String kToolsFile{"catalogue/tools.json"};
    static constexpr QLatin1String kPromptsFile{"catalogue/prompts.json"};

    // The catalogue embedded in the program (:/catalogue/). Throws CatalogueError.
    static ToolCatalogue embedded();
    // Reads the two files; throws CatalogueError when either is missing or malformed.
    static ToolCatalogue load(const QString &toolsPath, const QString &promptsPath);

    const QList<ToolDefinition> &tools() const { return m_tools; }
    const ToolDefinition *find(const QString &id) const;
    // The categories of the tools, in the order they first appear.
    QStringList categories() const;
    // The email and meeting assistants (POST /api/v1/assistants/run), in catalogue order.
    QStringList assistants() const;
    // The meeting assistants a meeting can write from its record, the agenda first.
    QStringList meetingGenerators() const;

    // Tools the backend uses itself and does not offer for execution.
    static bool isInternal(const QString &id);

    // Fills {{name}} placeholders in one pass, so a value that itself contains
    // "{{...}}" is never expanded again.
    static QString render(const QString &pattern, const QHash<QString, QString> &values);

private:
    QList<ToolDefinition> m_tools;
    QHash<QString, qsizetype> m_index;
};

} // namespace quillory::backend
