/*
 * Turns one entry of the backend's tool list into a summary, key by key, so an entry that holds
 * only an id still gives an enabled tool named "Tool".
 */
#include "features/personal_apps/personal_app.h"

#include "core/api/json_fields.h"

namespace quillory {

using namespace json;

PersonalAppSummary PersonalAppSummary::fromJson(const QJsonObject &json)
{
    PersonalAppSummary app;
    app.id = stringOr(json, QStringLiteral("id"), QString());
    app.name = stringOr(json, QStringLiteral("name"), QStringLiteral("Tool"));
    app.description = optionalString(json, QStringLiteral("description"));
    app.category = optionalString(json, QStringLiteral("category"));
    app.icon = optionalString(json, QStringLiteral("icon"));
    app.enabled = boolOr(json, QStringLiteral("enabled"), true);
    // The three flags stay empty when the entry leaves them out, which keeps "not stated" apart
    // from a stated false.
    app.allowCopy = optionalBool(json, QStringLiteral("allow_copy"));
    app.allowInsert = optionalBool(json, QStringLiteral("allow_insert"));
    app.allowExport = optionalBool(json, QStringLiteral("allow_export"));
    return app;
}

} // namespace quillory
