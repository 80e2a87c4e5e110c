#pragma once

#include "database.h"
#include "llm_provider.h"
#include "speech_to_text.h"
#include "server_options.h"
#include "service_context.h"

#include <QObject>

#include <memory>

namespace quillory::backend {

class HttpServer;
class CatalogOverrideStore;
class ToolCatalogue;
class LlmProvider;
class LiveNotesWriter;
class AccessTokens;

// The whole service: storage, providers and the HTTP server with every route.
class BackendService : public QObject {
    Q_OBJECT
public:
    BackendService(const ServerOptions &options, const BackendConfig &config, std::unique_ptr<LlmProvider> llm = {},
                   std::unique_ptr<SpeechToText> speech = {}, QObject *parent = nullptr);
    ~BackendService() override;

    // Reads the built-in tool catalogue, opens the database and starts listening. Returns
    // the port; throws CatalogueError for a broken catalogue and ApiError for the rest.
    quint16 start();
    quint16 port() const { return m_port; }
    // The database QUILLORY_DATABASE_URL names, or the SQLite file in the data folder.
    DatabaseLocation databaseLocation() const;
    HttpServer &server() { return *m_server; }

private:
    ServerOptions m_options;
    ServiceContext m_context;
    std::unique_ptr<ToolCatalogue> m_catalogue;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<MeetingStore> m_meetings;
    std::unique_ptr<PersonalAppStore> m_personalApps;
    std::unique_ptr<CatalogOverrideStore> m_overrides;
    std::unique_ptr<UploadStore> m_uploads;
    std::unique_ptr<AccessTokens> m_tokens;
    std::unique_ptr<ToolRegistry> m_tools;
    std::unique_ptr<LlmProvider> m_llm;
    std::unique_ptr<PromptRunner> m_prompts;
    std::unique_ptr<SpeechToText> m_speech;
    std::unique_ptr<LiveNotesWriter> m_notes;
    HttpServer *m_server = nullptr;
    quint16 m_port = 0;
};

} // namespace quillory::backend
