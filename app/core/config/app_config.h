#pragma once

#include <QString>

namespace quillory {

// Where the backend lives and who this client is. One constant instance per process.
struct AppConfig {
    // The local reference backend; deployments point QUILLORY_BACKEND_URL at their HTTPS one.
    static constexpr const char *defaultBaseUrl = "http://127.0.0.1:8765";
    static constexpr const char *clientIdentifier = "quillory-desktop";

    QString baseUrl;
    QString clientId;

    // The configuration of this process: the default base URL unless the environment
    // variable QUILLORY_BACKEND_URL names another one.
    static AppConfig fromEnvironment();

    bool operator==(const AppConfig &) const = default;
};

} // namespace quillory
