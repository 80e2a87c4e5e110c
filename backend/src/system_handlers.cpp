/*
 * Answers the health, status and echo requests, drawing on the database, prompt runner and speech
 * engine that the shared context points to. Health and echo reply at once, while status is a
 * coroutine that may first wait for a search for a local model. Status then assembles its list of
 * modules from the helper functions at the top, which read the current state of each part and turn
 * it into JSON. The helpers build on one common shape, and several add fields of their own.
 */
#include "system_handlers.h"

#include "body_reader.h"
#include "database.h"
#include "prompt_runner.h"
#include "service_context.h"
#include "pdf_text.h"
#include "speech_to_text.h"
#include "work_pool.h"

#include <QFileInfo>

#include <QCoreApplication>
#include <QUuid>

namespace quillory::backend {

namespace {

const QString kService = QStringLiteral("quillory-backend");
// QUILLORY_VERSION must be defined as a quoted string literal, because QStringLiteral builds its
// text at compile time.
const QString kVersion = QStringLiteral(QUILLORY_VERSION);

// The shape shared by all entries of the module list. Status and ready are passed separately
// because one does not follow from the other: the documents module can be "degraded" and still
// ready.
QJsonObject module(const QString &id, const QString &status, bool ready)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("status"), status}, {QStringLiteral("ready"), ready}};
}

// The engine QUILLORY_STT_ENGINE chose, whether it can transcribe now, and what to change
// when it cannot.
QJsonObject speechModule(const SpeechToText &speech)
{
    // Read once, so that the status, the ready flag and the choice of message below agree with
    // each other.
    const bool ready = speech.isConfigured();
    QJsonObject status = module(QStringLiteral("speech_to_text"),
                                ready ? QStringLiteral("ready") : QStringLiteral("not_configured"), ready);
    status.insert(QStringLiteral("engine"), speech.engine());
    status.insert(QStringLiteral("message"), ready ? speech.description() : speech.notConfiguredMessage());
    return status;
}

// The model in use: from the settings, found on this computer, or none and how to set one.
QJsonObject modelModule(const LlmProvider &provider)
{
    const LlmSource source = provider.source();
    const bool ready = source.kind != LlmSource::Kind::none;
    // These values stand for Kind::none. A kind added to LlmSource needs its own branch below,
    // since ready is true for everything except none while the status would stay "not_configured".
    QString status = QStringLiteral("not_configured");
    QString from = QStringLiteral("none");
    if (source.kind == LlmSource::Kind::settings) {
        status = QStringLiteral("configured");
        from = QStringLiteral("settings");
    } else if (source.kind == LlmSource::Kind::discovered) {
        status = QStringLiteral("discovered");
        from = QStringLiteral("local_server");
    }
    QJsonObject llm = module(QStringLiteral("llm"), status, ready);
    llm.insert(QStringLiteral("source"), from);
    // Without a model these three keys are absent rather than empty, so a client checks ready
    // before reading them. The message is sent in both cases.
    if (ready) {
        llm.insert(QStringLiteral("server"), source.server);
        llm.insert(QStringLiteral("base_url"), source.baseUrl);
        llm.insert(QStringLiteral("model"), source.model);
    }
    llm.insert(QStringLiteral("message"), source.message);
    return llm;
}

// The document engines built into the service, and the PDF reader, which runs as a helper
// program beside it.
QJsonObject documentsModule()
{
    const QString helper = pdfHelperPath();
    // False when the helper does not exist as well as when it lacks execute permission. Either way
    // only PDF import is lost, so the module turns "degraded" but its ready flag stays true.
    const bool pdfReader = QFileInfo(helper).isExecutable();
    QJsonObject status =
        module(QStringLiteral("documents"), pdfReader ? QStringLiteral("ready") : QStringLiteral("degraded"), true);
    // Both format lists are fixed. Whether PDF files can be read at the moment is told by
    // pdf_reader.
    status.insert(QStringLiteral("readers"),
                  QJsonArray{QStringLiteral("docx"), QStringLiteral("pdf"), QStringLiteral("txt"),
                             QStringLiteral("xlsx"), QStringLiteral("csv")});
    status.insert(QStringLiteral("writers"),
                  QJsonArray{QStringLiteral("docx"), QStringLiteral("pdf"), QStringLiteral("pptx"),
                             QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("txt")});
    status.insert(QStringLiteral("pdf_reader"), pdfReader);
    status.insert(QStringLiteral("file_workers"), WorkPool::large().maxThreadCount());
    // The arg() call belongs to the second text only, where it puts the helper's path in place of
    // %1.
    status.insert(QStringLiteral("message"),
                  pdfReader ? QStringLiteral("Word, PDF, text, Excel and CSV files are read here; Word, PDF, "
                                             "PowerPoint, Excel and CSV files are written here.")
                            : QStringLiteral("The PDF reader (%1) is missing: PDF files cannot be imported. The other "
                                             "formats are read and written as usual.")
                                  .arg(helper));
    return status;
}

// Proofread's offline spelling: ready whenever a dictionary is installed.
QJsonObject spellingModule(const OfflineSpelling &spelling)
{
    const QStringList dictionaries = spelling.dictionaries();
    const bool ready = spelling.available();
    QJsonObject status = module(QStringLiteral("offline_spelling"),
                                ready ? QStringLiteral("ready") : QStringLiteral("unavailable"), ready);
    status.insert(QStringLiteral("dictionaries"), QJsonArray::fromStringList(dictionaries));
    // Two dictionaries named en_US and de_DE would appear in the message as "(en_US, de_DE)".
    status.insert(QStringLiteral("message"),
                  ready ? QStringLiteral("Without a language model, Proofread corrects spelling offline (%1).")
                              .arg(dictionaries.join(QStringLiteral(", ")))
                        : QStringLiteral("No spelling dictionary is installed (hunspell-en-us, for example): without a "
                                         "language model, Proofread is not available."));
    return status;
}

QString configured(bool on)
{
    return on ? QStringLiteral("configured") : QStringLiteral("not_configured");
}

} // namespace

// Only the database decides the overall status: with no model configured it is still "ok", and the
// llm check merely reports it. No search for a model is started here, which keeps the answer
// independent of a local model server. The reply is built the same way when the database is down,
// so a caller has to read the status field.
Reply SystemHandlers::health(const Request &)
{
    const bool databaseOk = m_context.database->ping();
    const bool llm = m_context.prompts->provider().isConfigured();
    return Reply::json(QJsonObject{
        {QStringLiteral("status"), databaseOk ? QStringLiteral("ok") : QStringLiteral("degraded")},
        {QStringLiteral("service"), kService},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("environment"), m_context.config.environment},
        // Tells a launcher that started this service whether it is the one answering.
        {QStringLiteral("pid"), QCoreApplication::applicationPid()},
        {QStringLiteral("checks"),
         QJsonObject{{QStringLiteral("api"), QStringLiteral("ok")},
                     {QStringLiteral("database"), databaseOk ? QStringLiteral("ok") : QStringLiteral("unavailable")},
                     {QStringLiteral("llm"), configured(llm)}}}});
}

QCoro::Task<Reply> SystemHandlers::status(Request)
{
    LlmProvider &provider = m_context.prompts->provider();
    // A discovered model is looked for again because its server may have stopped or changed since.
    // A model from the settings skips the search.
    if (!provider.isConfigured() || provider.source().kind == LlmSource::Kind::discovered) {
        auto looking = provider.findLocalModel();
        // The search has to finish before modelModule() reads the provider, or the reply would
        // describe the state from before it.
        co_await std::move(looking);
    }
    const BackendConfig &config = m_context.config;
    // Checked after the wait, so the result is current. This single ping also stands for meetings,
    // personal apps and uploads, which therefore report the same state as the database.
    const bool databaseOk = m_context.database->ping();
    const QString storage = databaseOk ? QStringLiteral("ok") : QStringLiteral("unavailable");
    const QJsonArray modules{
        module(QStringLiteral("api"), QStringLiteral("ok"), true),
        module(QStringLiteral("database"), storage, databaseOk),
        modelModule(provider),
        spellingModule(m_context.prompts->offlineSpelling()),
        speechModule(*m_context.speech),
        module(QStringLiteral("meetings"), storage, databaseOk),
        module(QStringLiteral("personal_apps"), storage, databaseOk),
        module(QStringLiteral("catalog_lab"),
               config.catalogLabAvailable() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
               config.catalogLabAvailable()),
        module(QStringLiteral("uploads"), storage, databaseOk),
        documentsModule(),
    };
    // code_required needs both an available lab and a code that is set: with the lab disabled it
    // is false even if a code exists. Only this flag is sent, not the code itself.
    co_return Reply::json(QJsonObject{{QStringLiteral("app"), kService},
                                      {QStringLiteral("version"), kVersion},
                                      {QStringLiteral("environment"), config.environment},
                                      {QStringLiteral("started_at"), m_context.startedAt.toString(Qt::ISODateWithMs)},
                                      {QStringLiteral("modules"), modules},
                                      {QStringLiteral("dev_catalog_lab"),
                                       QJsonObject{{QStringLiteral("enabled"), config.catalogLabAvailable()},
                                                   {QStringLiteral("code_required"),
                                                    config.catalogLabAvailable() && !config.catalogLabCode.isEmpty()}}}});
}

Reply SystemHandlers::echo(const Request &request)
{
    const BodyReader body = BodyReader::parse(request);
    const QString message = body.requiredText(QStringLiteral("message"), 10000, true);
    const QString client = body.text(QStringLiteral("client"), QString(), 200);
    // The time is in UTC with milliseconds, so its text ends in Z. The request_id is a new random
    // UUID made for this reply, so sending the same message twice gives two different ids.
    return Reply::json(
        QJsonObject{{QStringLiteral("message"), message},
                    {QStringLiteral("echoed"), true},
                    {QStringLiteral("client"), client},
                    {QStringLiteral("server_time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                    {QStringLiteral("request_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}});
}

} // namespace quillory::backend
