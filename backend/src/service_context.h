#pragma once

#include "backend_config.h"

#include <QDateTime>
#include <QString>

namespace quillory::backend {

class Database;
class MeetingStore;
class PersonalAppStore;
class UploadStore;
class ToolRegistry;
class PromptRunner;
class SpeechToText;

// What the route handlers share. Owned by BackendService; lives as long as the server.
struct ServiceContext {
    BackendConfig config;
    QString dataDir;
    QDateTime startedAt;
    Database *database = nullptr;
    MeetingStore *meetings = nullptr;
    PersonalAppStore *personalApps = nullptr;
    UploadStore *uploads = nullptr;
    ToolRegistry *tools = nullptr;
    PromptRunner *prompts = nullptr;
    SpeechToText *speech = nullptr;

    QString audioFolder() const { return dataDir + QStringLiteral("/audio"); }
};

} // namespace quillory::backend
