#pragma once

#include "handlers.h"
#include "http_message.h"

namespace quillory::backend {

struct ToolDefinition;

// The developer catalog lab (/api/v1/dev/catalog/...): list, read, edit, reset and export
// the built-in tools. Only with DEV_CATALOG_LAB=true, and with the DEV_CATALOG_LAB_CODE
// access code when one is set. An export is what to paste into the catalogue files; a
// reset returns a tool to the catalogue embedded in the program.
class CatalogLabHandlers : public Handlers {
public:
    using Handlers::Handlers;

    Reply list(const Request &request);
    Reply get(const Request &request);
    Reply save(const Request &request);
    Reply reset(const Request &request);
    Reply exportTool(const Request &request);

private:
    void requireLab(const Request &request) const;
    QJsonObject labJson(const ToolDefinition &tool) const;
};

} // namespace quillory::backend
