/*
 * Works out the tools in effect on each lookup: find() copies the catalogue's definition and lays
 * the stored edit over the copy. The registry keeps no merged copy, so there is nothing to refresh
 * after save() or reset(). The other lookups and the id checks before a write all go through
 * find(). While the lab is off, stored edits are ignored but not deleted.
 */
#include "tool_registry.h"

#include "api_error.h"
#include "catalog_override_store.h"
#include "logging.h"

namespace quillory::backend {

namespace {

ApiError unknownTool(const QString &id)
{
    return ApiError(404, QStringLiteral("unknown_app"), QStringLiteral("There is no tool with the id \"%1\".").arg(id));
}

} // namespace

// Both references are kept, so the catalogue and the store must outlive the registry.
ToolRegistry::ToolRegistry(const ToolCatalogue &catalogue, CatalogOverrideStore &overrides, bool labEnabled)
    : m_catalogue(catalogue), m_overrides(overrides), m_labEnabled(labEnabled)
{
}

// base is a copy, so the catalogue's own definition stays untouched. A key that is missing or has
// the wrong type falls back to the base value; ranges are not checked here. Category and options
// cannot be changed by an edit.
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
    // The ids come from the catalogue itself, so find() has a value for each of them and can be
    // dereferenced.
    for (const ToolDefinition &t : m_catalogue.tools())
        list.append(*find(t.id));
    return list;
}

std::optional<ToolDefinition> ToolRegistry::find(const QString &id)
{
    const ToolDefinition *base = m_catalogue.find(id);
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
        throw unknownTool(id);
    return *tool;
}

ToolDefinition ToolRegistry::runnable(const QString &id)
{
    // Checked first, so that an internal tool gets the same answer as an id that does not exist,
    // whether or not it is switched on.
    if (ToolCatalogue::isInternal(id))
        throw unknownTool(id);
    ToolDefinition tool = require(id);
    if (!tool.enabled)
        throw ApiError(409, QStringLiteral("app_disabled"),
                       QStringLiteral("The tool \"%1\" is turned off.").arg(tool.name));
    return tool;
}

void ToolRegistry::save(const QString &id, const QJsonObject &edit)
{
    // Called only for its exception: no edit is stored under an id the catalogue lacks.
    require(id);
    m_overrides.put(id, edit);
    qCInfo(lcCatalogue) << "catalog lab: saved an edit of" << id;
}

void ToolRegistry::reset(const QString &id)
{
    require(id);
    m_overrides.remove(id);
    qCInfo(lcCatalogue) << "catalog lab: reset" << id;
}

} // namespace quillory::backend
