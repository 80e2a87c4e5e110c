#include "tool_registry.h"

#include "api_error.h"
#include "catalog_override_store.h"

ToolRegistry::ToolRegistry(CatalogOverrideStore &overrides, bool labEnabled)
    : m_overrides(overrides), m_labEnabled(labEnabled)
{
}

ToolDefinition ToolRegistry::applied(ToolDefinition base, const QJsonObject &edit)
{
    base.name = edit.value(QStringLiteral("name")).toString(base.name);
    base.description = edit.value(QStringLiteral("description")).toString(base.description);
    base.systemInstruction = edit.value(QStringLiteral("system_instruction")).toString(base.systemInstruction);
    base.userPromptTemplate = edit.value(QStringLiteral("user_prompt_template")).toString(base.userPromptTemplate);
    base.temperature = edit.value(QStringLiteral("temperature")).toDouble(base.temperature);
    base.maxTokens = edit.value(QStringLiteral("max_tokens")).toInt(base.maxTokens);
    base.enabled = edit.value(QStringLiteral("enabled")).toBool(base.enabled);
    return base;
}

QList<ToolDefinition> ToolRegistry::all()
{
    QList<ToolDefinition> list;
    for (const ToolDefinition &t : ToolCatalogue::builtIns())
        list.append(*find(t.id));
    return list;
}

std::optional<ToolDefinition> ToolRegistry::find(const QString &id)
{
    const ToolDefinition *base = ToolCatalogue::builtIn(id);
    if (!base)
        return std::nullopt;
    if (!m_labEnabled)
        return *base;
    const auto edit = m_overrides.find(id);
    return edit ? applied(*base, *edit) : *base;
}

ToolDefinition ToolRegistry::require(const QString &id)
{
    auto tool = find(id);
    if (!tool)
        throw ApiError(404, QStringLiteral("unknown_app"), QStringLiteral("There is no tool with the id \"%1\".").arg(id));
    return *tool;
}

void ToolRegistry::save(const QString &id, const QJsonObject &edit)
{
    require(id);
    m_overrides.put(id, edit);
}

void ToolRegistry::reset(const QString &id)
{
    require(id);
    m_overrides.remove(id);
}
