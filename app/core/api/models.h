#pragma once

// Records of the backend's system endpoints, app execution and the assistant run. Each
// `fromJson` applies the reading rules of its record; a member present with the wrong JSON
// type throws json::JsonTypeError (not an ApiException) where the record says so.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillory {

// Result of running a registered app: "text", else "content", else "".
struct AppExecutionResult {
    QString text;
    // What the backend says about how the text was made (e.g. corrected offline, spelling
    // only); empty when it says nothing.
    QString note;

    static AppExecutionResult fromJson(const QJsonObject &json);
    bool operator==(const AppExecutionResult &) const = default;
};

// Result of an office assistant run.
struct AssistantResult {
    QString previewText;
    QStringList missing;

    static AssistantResult fromJson(const QJsonObject &json);
    bool operator==(const AssistantResult &) const = default;
};

// One element of the backend's registered apps.
struct RegisteredApp {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<bool> implemented;

    static RegisteredApp fromJson(const QJsonObject &json);
    bool operator==(const RegisteredApp &) const = default;
};

// Answer of GET /health.
struct HealthResponse {
    std::optional<QString> status;
    std::optional<QString> service;
    std::optional<QString> version;
    std::optional<QString> environment;
    // Check name -> the value's text.
    QMap<QString, QString> checks;

    bool apiOk() const { return checks.value(QStringLiteral("api")) == QLatin1String("ok"); }
    bool databaseOk() const { return checks.value(QStringLiteral("database")) == QLatin1String("ok"); }

    static HealthResponse fromJson(const QJsonObject &json);
    bool operator==(const HealthResponse &) const = default;
};

struct ModuleStatus {
    std::optional<QString> id;
    std::optional<QString> status;
    std::optional<bool> ready;
    // The backend's line for people (for "llm": the model in use, or how to set one); "" when
    // it gives none.
    QString message;

    static ModuleStatus fromJson(const QJsonObject &json);
    bool operator==(const ModuleStatus &) const = default;
};

// Whether the developer catalog lab is offered, and whether it asks for an access code.
struct DevCatalogLabStatus {
    bool enabled = false;
    bool codeRequired = false;

    static DevCatalogLabStatus fromJson(const QJsonObject &json);
    bool operator==(const DevCatalogLabStatus &) const = default;
};

// Answer of GET /api/v1/status.
struct BackendStatus {
    std::optional<QString> app;
    std::optional<QString> version;
    std::optional<QString> environment;
    QList<ModuleStatus> modules;
    DevCatalogLabStatus devCatalogLab;

    static BackendStatus fromJson(const QJsonObject &json);
    bool operator==(const BackendStatus &) const = default;
};

// Answer of POST /api/v1/echo.
struct EchoResponse {
    QString message;
    std::optional<bool> echoed;
    std::optional<QString> client;
    std::optional<QString> serverTime;
    std::optional<QString> requestId;

    static EchoResponse fromJson(const QJsonObject &json);
    bool operator==(const EchoResponse &) const = default;
};

} // namespace quillory
