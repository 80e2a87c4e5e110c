#pragma once

#include "tool_catalogue.h"

#include <optional>

class CatalogOverrideStore;

// The tools in effect: the built-in catalogue, with the catalog lab's saved edits laid
// over it while the lab is on.
class ToolRegistry
{
public:
    ToolRegistry(CatalogOverrideStore &overrides, bool labEnabled);

    QList<ToolDefinition> all();
    std::optional<ToolDefinition> find(const QString &id);
    ToolDefinition require(const QString &id); // throws 404 "unknown_app"
    void save(const QString &id, const QJsonObject &edit);
    void reset(const QString &id);

private:
    static ToolDefinition applied(ToolDefinition base, const QJsonObject &edit);

    CatalogOverrideStore &m_overrides;
    bool m_labEnabled;
};
