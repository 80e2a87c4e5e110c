/*
 * Assembles the backend and starts it: settings and providers first, then the database, the stores
 * on top of it, the tool registry and prompt machinery, and last the HTTP server with its routes.
 * The constructor only settles configuration and providers; start() does everything that can touch
 * the disk or the network. The service owns each part, while m_context carries plain pointers to
 * them for the route handlers. WebSocket connections become MeetingStream objects that work on the
 * same stores as the routes.
 */
#include "backend_service.h"

#include "access_tokens.h"
#include "api_error.h"
#include "catalog_override_store.h"
#include "database.h"
#include "http_server.h"
#include "live_notes_writer.h"
#include "meeting_store.h"
#include "meeting_stream.h"
#include "openai_provider.h"
#include "personal_app_store.h"
#include "prompt_runner.h"
#include "routes.h"
#include "speech_to_text.h"
#include "tool_catalogue.h"
#include "tool_registry.h"
#include "upload_store.h"

#include <QDir>
#include <QWebSocket>

namespace quillory::backend {

BackendService::BackendService(const ServerOptions &options, const BackendConfig &config,
                               std::unique_ptr<LlmProvider> llm, std::unique_ptr<SpeechToText> speech, QObject *parent)
    : QObject(parent), m_options(options), m_llm(std::move(llm)), m_speech(std::move(speech))
{
    m_context.config = config;
    // Made absolute once, so a later change of the working directory cannot move the database, the
    // files or the audio.
    m_context.dataDir = QDir(options.dataDir).absolutePath();
    // A provider passed in by the caller wins; the configured one is built only when none was
    // given.
    if (!m_llm)
        m_llm = std::make_unique<OpenAiProvider>(config);
    if (!m_speech)
        m_speech = createSpeechToText(config);
}

// Members are destroyed before the QObject base deletes its children, so without this sweep the
// server and streams would outlive the stores they refer to.
BackendService::~BackendService()
{
    // The server and the open streams use the stores: they go first.
    qDeleteAll(findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly));
}

DatabaseLocation BackendService::databaseLocation() const
{
    return DatabaseLocation::fromSetting(m_context.config.databaseUrl,
                                         m_context.dataDir + QStringLiteral("/quillory.sqlite3"));
}

quint16 BackendService::start()
{
    const QString auth = m_context.config.authMode;
    if (!auth.isEmpty() && auth != QLatin1String("none") && auth != QLatin1String("tokens"))
        throw ApiError(500, QStringLiteral("invalid_setting"),
                       QStringLiteral("QUILLORY_AUTH must be \"tokens\" (every request needs an access token) or "
                                      "empty; it is \"%1\".")
                           .arg(auth));
    // The catalogue is read before the data folder is made, so a broken one stops the start with
    // nothing written to disk.
    m_catalogue = std::make_unique<ToolCatalogue>(ToolCatalogue::embedded());
    if (!QDir().mkpath(m_context.dataDir))
        throw ApiError::storage(QStringLiteral("cannot create the data folder %1").arg(m_context.dataDir));
    // The order matters: each constructor below dereferences objects made above it, and the stores
    // receive a database that is already open and migrated.
    m_database = std::make_unique<Database>();
    m_database->open(databaseLocation());
    m_meetings = std::make_unique<MeetingStore>(*m_database);
    m_personalApps = std::make_unique<PersonalAppStore>(*m_database);
    m_overrides = std::make_unique<CatalogOverrideStore>(*m_database);
    m_uploads = std::make_unique<UploadStore>(*m_database, m_context.dataDir + QStringLiteral("/files"));
    m_uploads->setWriterLocation(databaseLocation());
    m_tokens = std::make_unique<AccessTokens>(*m_database);
    m_tools = std::make_unique<ToolRegistry>(*m_catalogue, *m_overrides, m_context.config.catalogLabAvailable());
    m_prompts = std::make_unique<PromptRunner>(*m_llm);
    m_notes = std::make_unique<LiveNotesWriter>(*m_meetings, *m_prompts, *m_catalogue);

    m_context.startedAt = QDateTime::currentDateTimeUtc();
    m_context.database = m_database.get();
    m_context.meetings = m_meetings.get();
    m_context.personalApps = m_personalApps.get();
    m_context.uploads = m_uploads.get();
    m_context.tools = m_tools.get();
    m_context.prompts = m_prompts.get();
    m_context.speech = m_speech.get();

    MeetingStream::setLimits({.maxStreams = m_context.config.maxLiveStreams,
                              .maxSpeed = m_context.config.streamMaxSpeed});
    // This runs before the server listens, when this service has no stream of its own that could
    // still be recording.
    MeetingStream::discardInterruptedAudio(*m_meetings, m_context.audioFolder());

    m_server = new HttpServer(this);
    m_server->setLogRequests(!m_options.quiet);
    m_server->setAllowedHosts(m_context.config.allowedHosts);
    // The lambda holds a raw pointer to the tokens, which stays valid because the destructor
    // deletes the server before m_tokens goes.
    if (m_context.config.tokensRequired())
        m_server->setAuthenticator(
            [tokens = m_tokens.get()](const QByteArray &authorization) { return tokens->userFor(authorization); });
    Router &router = m_server->router();
    registerSystemRoutes(router, m_context);
    registerAppRoutes(router, m_context);
    registerMeetingRoutes(router, m_context);
    registerPersonalAppRoutes(router, m_context);
    registerCatalogLabRoutes(router, m_context);
    registerFileRoutes(router, m_context);
    // The stream's parent is the service, not the socket, so the destructor's sweep reaches it
    // too.
    m_server->onWebSocket = [this](QWebSocket *socket) {
        auto *stream = new MeetingStream(
            socket, *m_meetings, *m_speech, *m_notes, m_context.audioFolder(),
            [this](Request &request) { m_server->identify(request); }, this);
        stream->setTransport(m_server->transportOf(socket));
        stream->start();
    };

    // Listening comes last, once the routes, the authenticator and the WebSocket hook are in
    // place.
    m_port = m_server->listen(m_options.address, m_options.port);
    if (m_port == 0)
        throw ApiError(500, QStringLiteral("listen_failed"),
                       QStringLiteral("Cannot listen on %1:%2 (is another backend running?)")
                           .arg(m_options.address.toString())
                           .arg(m_options.port));
    return m_port;
}

} // namespace quillory::backend
