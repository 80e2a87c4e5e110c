/*
 * Converts a built-in tool between the backend's JSON and the texts shown in the editor and the
 * list. Numbers stay as typed text while they are edited and are parsed when toJson builds the
 * body, so a half-typed value survives in its field.
 */
#include "features/catalog_lab/catalog_lab_tool.h"

#include "core/api/json_fields.h"

#include <QJsonArray>

#include <cmath>

namespace quillory {

CatalogLabEdit CatalogLabEdit::fromTool(const QJsonObject &tool)
{
    const QJsonObject llm = tool.value(QStringLiteral("llm")).toObject();
    CatalogLabEdit edit;
    edit.name = json::text(tool.value(QStringLiteral("name")));
    edit.description = json::text(tool.value(QStringLiteral("description")));
    edit.systemInstruction = json::text(tool.value(QStringLiteral("system_instruction")));
    edit.userPromptTemplate = json::text(tool.value(QStringLiteral("user_prompt_template")));
    edit.temperature = json::text(llm.value(QStringLiteral("temperature")), QStringLiteral("0.2"));
    edit.maxTokens = json::text(llm.value(QStringLiteral("max_tokens")), QStringLiteral("1024"));
    const QJsonValue enabled = tool.value(QStringLiteral("enabled"));
    // Only a real boolean is taken. A missing member, null or the string "false" leaves the tool
    // enabled.
    edit.enabled = enabled.isBool() ? enabled.toBool() : true;
    edit.options = json::objectList(tool.value(QStringLiteral("options")));
    return edit;
}

double CatalogLabEdit::parsedTemperature() const
{
    bool ok = false;
    const double value = temperature.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : defaultTemperature;
}

qint64 CatalogLabEdit::parsedMaxTokens() const
{
    bool ok = false;
    const qint64 value = maxTokens.trimmed().toLongLong(&ok);
    // "2048" gives 2048, while an empty text, "12.5" or a number too large for 64 bits gives 1024.
    return ok ? value : defaultMaxTokens;
}

JsonBody CatalogLabEdit::toJson() const
{
    QJsonArray optionList;
    for (const QJsonObject &option : options)
        optionList.append(option);
    return {
        {QStringLiteral("name"), name.trimmed()},
        {QStringLiteral("description"), description.trimmed()},
        {QStringLiteral("system_instruction"), systemInstruction.trimmed()},
        {QStringLiteral("user_prompt_template"), userPromptTemplate.trimmed()},
        {QStringLiteral("temperature"), parsedTemperature()},
        {QStringLiteral("max_tokens"), parsedMaxTokens()},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("options"), optionList},
    };
}

CatalogLabRow CatalogLabRow::fromTool(const QJsonObject &tool)
{
    CatalogLabRow row;
    row.id = json::text(tool.value(QStringLiteral("id")));
    const QJsonValue name = tool.value(QStringLiteral("name"));
    row.title = name.isUndefined() || name.isNull() ? row.id : json::textForm(name);
    row.subtitle = row.id + QStringLiteral(" · ") + json::text(tool.value(QStringLiteral("category")));
    // Only an explicit false marks the row, in line with fromTool of the editor, which treats a
    // missing value as enabled.
    if (tool.value(QStringLiteral("enabled")) == QJsonValue(false))
        row.subtitle += QStringLiteral(" · disabled");
    return row;
}

QStringList catalogLabCategories(const QList<QJsonObject> &tools)
{
    QStringList categories{QStringLiteral("all")};
    for (const QJsonObject &tool : tools) {
        const QString category = json::text(tool.value(QStringLiteral("category")), QStringLiteral("writing"));
        if (!categories.contains(category))
            categories.append(category);
    }
    // "all" is sorted with the rest, so a category such as "agenda" comes before it. Find it by
    // value, not at position zero.
    categories.sort();
    return categories;
}

} // namespace quillory
