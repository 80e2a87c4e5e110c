// GET /health, GET /api/v1/status, POST /api/v1/echo.
#include "routes.h"

#include "body_reader.h"
#include "database.h"
#include "prompt_runner.h"
#include "router.h"
#include "service_context.h"
#include "speech_to_text.h"

#include <QUuid>

namespace {

const QString kService = QStringLiteral("quillory-backend");
const QString kVersion = QStringLiteral(QUILLORY_VERSION);

QJsonObject module(const QString &id, const QString &status, bool ready)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("status"), status}, {QStringLiteral("ready"), ready}};
}

} // namespace

void registerSystemRoutes(Router &router, ServiceContext &context)
{
    router.add(QStringLiteral("GET"), QStringLiteral("/health"), [&context](const Request &) {
        const bool databaseOk = context.database->ping();
        const bool llm = context.prompts->provider().isConfigured();
        return Reply::json(QJsonObject{
            {QStringLiteral("status"), databaseOk ? QStringLiteral("ok") : QStringLiteral("degraded")},
            {QStringLiteral("service"), kService},
            {QStringLiteral("version"), kVersion},
            {QStringLiteral("environment"), context.config.environment},
            {QStringLiteral("checks"),
             QJsonObject{{QStringLiteral("api"), QStringLiteral("ok")},
                         {QStringLiteral("database"), databaseOk ? QStringLiteral("ok") : QStringLiteral("unavailable")},
                         {QStringLiteral("llm"), llm ? QStringLiteral("configured") : QStringLiteral("not_configured")}}}});
    });

    router.add(QStringLiteral("GET"), QStringLiteral("/api/v1/status"), [&context](const Request &) {
        const bool databaseOk = context.database->ping();
        const bool llm = context.prompts->provider().isConfigured();
        const bool speech = context.speech->isConfigured();
        const QString storage = databaseOk ? QStringLiteral("ok") : QStringLiteral("unavailable");
        const QJsonArray modules{
            module(QStringLiteral("api"), QStringLiteral("ok"), true),
            module(QStringLiteral("database"), storage, databaseOk),
            module(QStringLiteral("llm"), llm ? QStringLiteral("configured") : QStringLiteral("not_configured"), llm),
            module(QStringLiteral("speech_to_text"), speech ? QStringLiteral("configured") : QStringLiteral("not_configured"), speech),
            module(QStringLiteral("meetings"), storage, databaseOk),
            module(QStringLiteral("personal_apps"), storage, databaseOk),
            module(QStringLiteral("catalog_lab"),
                   context.config.catalogLabEnabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                   context.config.catalogLabEnabled),
            module(QStringLiteral("uploads"), storage, databaseOk),
            module(QStringLiteral("documents"), QStringLiteral("not_implemented"), false),
        };
        return Reply::json(QJsonObject{
            {QStringLiteral("app"), kService},
            {QStringLiteral("version"), kVersion},
            {QStringLiteral("environment"), context.config.environment},
            {QStringLiteral("started_at"), context.startedAt.toString(Qt::ISODateWithMs)},
            {QStringLiteral("modules"), modules},
            {QStringLiteral("dev_catalog_lab"),
             QJsonObject{{QStringLiteral("enabled"), context.config.catalogLabEnabled},
                         {QStringLiteral("code_required"),
                          context.config.catalogLabEnabled && !context.config.catalogLabCode.isEmpty()}}}});
    });

    router.add(QStringLiteral("POST"), QStringLiteral("/api/v1/echo"), [](const Request &request) {
        const BodyReader body = BodyReader::parse(request);
        const QString message = body.requiredText(QStringLiteral("message"), 10000, true);
        const QString client = body.text(QStringLiteral("client"), QString(), 200);
        return Reply::json(QJsonObject{
            {QStringLiteral("message"), message},
            {QStringLiteral("echoed"), true},
            {QStringLiteral("client"), client},
            {QStringLiteral("server_time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {QStringLiteral("request_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}});
    });
}
