#pragma once

#include "core/api/json_body.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillory {

// The catalog lab's editor of one built-in tool: its texts and model settings as the fields
// show them, and the options it carries back unchanged.
struct CatalogLabEdit {
    QString name;
    QString description;
    QString systemInstruction;
    QString userPromptTemplate;
    QString temperature = QStringLiteral("0.2");
    QString maxTokens = QStringLiteral("1024");
    bool enabled = true;
    QList<QJsonObject> options;

    static constexpr double defaultTemperature = 0.2;
    static constexpr qint64 defaultMaxTokens = 1024;

    // The fields for a tool object of the lab: the text forms of its members, the model
    // settings from its "llm" object.
    static CatalogLabEdit fromTool(const QJsonObject &tool);

    // The edited tool as saved, keys in the documented order: texts trimmed, the
    // temperature and the limit parsed (their defaults when they do not parse).
    JsonBody toJson() const;
    double parsedTemperature() const;
    qint64 parsedMaxTokens() const;

    bool operator==(const CatalogLabEdit &) const = default;
};

// The lab's list for one tool.
struct CatalogLabRow {
    QString id;
    // The name, or the id when the tool has none.
    QString title;
    // id · category, then " · disabled" for a tool that is turned off.
    QString subtitle;

    static CatalogLabRow fromTool(const QJsonObject &tool);
};

// The category drop-down's values: "all" and every category of the tools (a tool without
// one counts as "writing"), each once, in ascending order.
QStringList catalogLabCategories(const QList<QJsonObject> &tools);

} // namespace quillory
