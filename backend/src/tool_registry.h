#pragma once

#include "tool_catalogue.h"

#include <optional>

namespace quillory::backend {

class CatalogOverrideStore;

// The tools in effect: the built-in catalogue, with the catalog lab's saved edits laid
// over it while the lab is on.
class ToolRegistry {
public:
    ToolRegistry(const ToolCatalogue &catalogue, CatalogOverrideStore &overrides, bool labEnabled);

    const ToolCatalogue &catalogue() const { return m_catalogue; }

    QList<ToolDefinition> all();
    std::optional<ToolDefinition> find(const QString &id);
    ToolDefinition require(const QString &id); // throws 404 "unknown_app"
    // A tool a client may run: offered for execution (throws 404 "unknown_app") and
    // switched on (throws 409 "app_disabled").
    ToolDefinition runnable(const QString &id);
    void save(const QString &id, const QJsonObject &edit);
    // Drops the lab's edit: the tool is again as the embedded catalogue has it.
    void reset(const QString &id);

private:
    static ToolDefinition applied(ToolDefinition base, const QJsonObject &edit);

    const ToolCatalogue &m_catalogue;
    CatalogOverrideStore &m_overrides;
    bool m_labEnabled;
};

} // namespace quillory::backend
