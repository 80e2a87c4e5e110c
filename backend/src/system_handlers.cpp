#include "system_handlers.h"

#include "body_reader.h"
#include "database.h"
#include "prompt_runner.h"
#include "service_context.h"
#include "speech_to_text.h"

#include <QUuid>

namespace quillory::backend {

namespace {

const QString kService = QStringLiteral("quillory-backend");
const QString kVersion = QStringLiteral(QUILLORY_VERSION);

QJsonObject module(const QString &id, const QString &status, bool ready)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("status"), status}, {QStringLiteral("ready"), ready}};
}

// The engine QUILLORY_STT_ENGINE chose, whether it can transcribe now, and what to change
// when it cannot.
QJsonObject speechModule(const SpeechToText &speech)
{
    const bool ready = speech.isConfigured();
    QJsonObject status = module(QStringLiteral("speech_to_text"),
                                ready ? QStringLiteral("ready") : QStringLiteral("not_configured"), ready);
    status.insert(QStringLiteral("engine"), speech.engine());
    status.insert(QStringLiteral("message"), ready ? speech.description() : speech.notConfiguredMessage());
    return status;
}

QString configured(bool on)
{
    return on ? QStringLiteral("configured") : QStringLiteral("not_configured");
}

} // namespace

Reply SystemHandlers::health(const Request &)
{
    const bool databaseOk = m_context.database->ping();
    const bool llm = m_context.prompts->provider().isConfigured();
    return Reply::json(QJsonObject{
        {QStringLiteral("status"), databaseOk ? QStringLiteral("ok") : QStringLiteral("degraded")},
        {QStringLiteral("service"), kService},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("environment"), m_context.config.environment},
        {QStringLiteral("checks"),
         QJsonObject{{QStringLiteral("api"), QStringLiteral("ok")},
                     {QStringLiteral("database"), databaseOk ? QStringLiteral("ok") : QStringLiteral("unavailable")},
                     {QStringLiteral("llm"), configured(llm)}}}});
}

Reply SystemHandlers::status(const Request &)
{
    const BackendConfig &config = m_context.config;
    const bool databaseOk = m_context.database->ping();
    const bool llm = m_context.prompts->provider().isConfigured();
    const QString storage = databaseOk ? QStringLiteral("ok") : QStringLiteral("unavailable");
    const QJsonArray modules{
        module(QStringLiteral("api"), QStringLiteral("ok"), true),
        module(QStringLiteral("database"), storage, databaseOk),
        module(QStringLiteral("llm"), configured(llm), llm),
        speechModule(*m_context.speech),
        module(QStringLiteral("meetings"), storage, databaseOk),
        module(QStringLiteral("personal_apps"), storage, databaseOk),
        module(QStringLiteral("catalog_lab"),
               config.catalogLabEnabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
               config.catalogLabEnabled),
        module(QStringLiteral("uploads"), storage, databaseOk),
        module(QStringLiteral("documents"), QStringLiteral("not_implemented"), false),
    };
    return Reply::json(QJsonObject{{QStringLiteral("app"), kService},
                                   {QStringLiteral("version"), kVersion},
                                   {QStringLiteral("environment"), config.environment},
                                   {QStringLiteral("started_at"), m_context.startedAt.toString(Qt::ISODateWithMs)},
                                   {QStringLiteral("modules"), modules},
                                   {QStringLiteral("dev_catalog_lab"),
                                    QJsonObject{{QStringLiteral("enabled"), config.catalogLabEnabled},
                                                {QStringLiteral("code_required"),
                                                 config.catalogLabEnabled && !config.catalogLabCode.isEmpty()}}}});
}

Reply SystemHandlers::echo(const Request &request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString message = body.requiredText(QStringLiteral("message"), 10000, true);
    const QString client = body.text(QStringLiteral("client"), QString(), 200);
    return Reply::json(
        QJsonObject{{QStringLiteral("message"), message},
                    {QStringLiteral("echoed"), true},
                    {QStringLiteral("client"), client},
                    {QStringLiteral("server_time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                    {QStringLiteral("request_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}});
}

} // namespace quillory::backend
