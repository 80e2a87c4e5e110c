/*
 * Builds the backend's response records from JSON objects. Each reader starts with a default
 * record and fills it member by member, so absent or null members leave an empty optional or a
 * default. A checked member of the wrong type throws JsonTypeError, and the caller then gets no
 * record at all. The backend status reads its modules and lab entry through their own readers, so
 * an error inside one of them fails the whole status.
 */
#include "core/api/models.h"

#include "core/api/json_fields.h"

namespace quillory {

using namespace json;

AppExecutionResult AppExecutionResult::fromJson(const QJsonObject &json)
{
    // Called only for the type check, with the values dropped: a number under "model" refuses the
    // whole result although no field keeps it.
    for (const char *key : {"app_id", "output_type", "model", "provider"})
        optionalString(json, QString::fromLatin1(key));
    stringList(json, QStringLiteral("allowed_actions"));

    AppExecutionResult result;
    // An empty "text" still counts as present: with "text" as "" and "content" as "x" the result
    // is empty. "content" is read, and its type checked, only when "text" is absent or null.
    if (auto text = optionalString(json, QStringLiteral("text")))
        result.text = *text;
    else
        result.text = stringOr(json, QStringLiteral("content"), QString());
    // A note of blanks only becomes empty; the text above keeps its blanks.
    result.note = stringOr(json, QStringLiteral("note"), QString()).trimmed();
    return result;
}

AssistantResult AssistantResult::fromJson(const QJsonObject &json)
{
    optionalString(json, QStringLiteral("tool"));
    for (const char *key : {"sends_email", "changes_calendar", "used_llm"})
        optionalBool(json, QString::fromLatin1(key));

    AssistantResult result;
    result.previewText = stringOr(json, QStringLiteral("preview_text"), QString());
    // Read tolerantly, unlike the members above: anything but a list gives an empty one, and [1,
    // null] gives "1" and "null".
    result.missing = textList(json.value(QStringLiteral("missing")));
    return result;
}

RegisteredApp RegisteredApp::fromJson(const QJsonObject &json)
{
    RegisteredApp app;
    app.id = optionalString(json, QStringLiteral("id"));
    app.name = optionalString(json, QStringLiteral("name"));
    app.description = optionalString(json, QStringLiteral("description"));
    app.implemented = optionalBool(json, QStringLiteral("implemented"));
    return app;
}

HealthResponse HealthResponse::fromJson(const QJsonObject &json)
{
    HealthResponse health;
    health.status = optionalString(json, QStringLiteral("status"));
    health.service = optionalString(json, QStringLiteral("service"));
    health.version = optionalString(json, QStringLiteral("version"));
    health.environment = optionalString(json, QStringLiteral("environment"));
    if (auto checks = optionalObject(json, QStringLiteral("checks"))) {
        // Each check may have any JSON type and is kept as text, so true becomes "true"; only
        // "checks" itself must be an object.
        for (auto it = checks->begin(); it != checks->end(); ++it)
            health.checks.insert(it.key(), textForm(it.value()));
    }
    return health;
}

ModuleStatus ModuleStatus::fromJson(const QJsonObject &json)
{
    ModuleStatus module;
    module.id = optionalString(json, QStringLiteral("id"));
    module.status = optionalString(json, QStringLiteral("status"));
    module.ready = optionalBool(json, QStringLiteral("ready"));
    // Accepts any type, so 5 becomes "5", and an absent message is an empty string rather than an
    // empty optional.
    module.message = text(json.value(QStringLiteral("message")));
    return module;
}

DevCatalogLabStatus DevCatalogLabStatus::fromJson(const QJsonObject &json)
{
    DevCatalogLabStatus lab;
    lab.enabled = boolOr(json, QStringLiteral("enabled"), false);
    lab.codeRequired = boolOr(json, QStringLiteral("code_required"), false);
    return lab;
}

BackendStatus BackendStatus::fromJson(const QJsonObject &json)
{
    BackendStatus status;
    status.app = optionalString(json, QStringLiteral("app"));
    status.version = optionalString(json, QStringLiteral("version"));
    status.environment = optionalString(json, QStringLiteral("environment"));
    // A "modules" member that is not a list throws, but elements that are not objects are skipped:
    // a list of one object and the number 7 gives one module.
    if (auto modules = optionalArray(json, QStringLiteral("modules"))) {
        for (const QJsonObject &module : objectList(*modules))
            status.modules.append(ModuleStatus::fromJson(module));
    }
    // Anything but an object here means the lab is simply not offered.
    const QJsonValue lab = json.value(QStringLiteral("dev_catalog_lab"));
    // The leniency ends at the object itself: inside it, "enabled" given as text still throws.
    if (lab.isObject())
        status.devCatalogLab = DevCatalogLabStatus::fromJson(lab.toObject());
    return status;
}

EchoResponse EchoResponse::fromJson(const QJsonObject &json)
{
    EchoResponse echo;
    // An absent message reads as empty text, while the optional fields below keep absent apart
    // from empty or false.
    echo.message = stringOr(json, QStringLiteral("message"), QString());
    echo.echoed = optionalBool(json, QStringLiteral("echoed"));
    echo.client = optionalString(json, QStringLiteral("client"));
    echo.serverTime = optionalString(json, QStringLiteral("server_time"));
    echo.requestId = optionalString(json, QStringLiteral("request_id"));
    return echo;
}

} // namespace quillory
