/*
 * Declares the network client behind QuilloryApi and the access manager that applies the token to
 * outgoing requests. The public coroutines funnel into _send() through the private helpers, except
 * for the file upload, which drives m_http itself. The token is held twice, in m_token for loading
 * and in m_http for applying, so it has to be set through setAccessToken(). Replies under way are
 * recorded in m_inFlight, and close() aborts them and ends the client's use for good.
 */
#pragma once

#include "core/api/backend_token.h"
#include "core/api/quillory_api.h"
#include "core/config/app_config.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>

class QNetworkReply;

namespace quillory {

// Sends every request with the access token of a shared backend, when there is one.
class AuthorizingAccessManager : public QNetworkAccessManager {
public:
    // Null means that requests go out unchanged. The pointer is const because this class only
    // applies the token; ApiClient loads it.
    std::shared_ptr<const BackendToken> token;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *data) override;
};

// The backend client over QNetworkAccessManager. Holds the configuration and one connection
// pool for its whole life; no caching, retries or cookies. With an access token set, every
// request carries it (the token is read from the secret store before the first request).
class ApiClient : public QObject, public QuilloryApi {
    Q_OBJECT
public:
    // `deadlineScale` multiplies every deadline; tests shrink it instead of waiting minutes.
    explicit ApiClient(AppConfig config, double deadlineScale = 1.0, QObject *parent = nullptr);
    ~ApiClient() override;

    const AppConfig &config() const { return m_config; }
    void setAccessToken(std::shared_ptr<BackendToken> token);

    QCoro::Task<HealthResponse> health() override;
    QCoro::Task<BackendStatus> status() override;
    QCoro::Task<QList<RegisteredApp>> listApps() override;
    QCoro::Task<EchoResponse> echo(QString message) override;
    QCoro::Task<AppExecutionResult> executeApp(QString appId, QMap<QString, QString> inputs) override;
    QCoro::Task<AssistantResult> runAssistant(QString tool, QString text, QString style, QString notes) override;
    QCoro::Task<QJsonObject> exportAssistant(QString tool, QString text, QString format, QString content) override;
    QCoro::Task<QJsonObject> draftDocument(QString documentType, QString instruction, QString notes, QString references,
                                           QString title) override;
    QCoro::Task<QJsonObject> renderDocument(QString documentType, QString format, QString previewText,
                                            QString title) override;
    QCoro::Task<QByteArray> downloadDocument(QString id) override;
    QCoro::Task<QJsonObject> draftPresentation(QString text, QString title) override;
    QCoro::Task<QJsonObject> renderPresentation(QString outlineText, QString theme, QString title) override;
    QCoro::Task<QByteArray> downloadPresentation(QString id) override;
    // For data already in memory: wraps the bytes in a buffer and continues in the overload below.
    QCoro::Task<QJsonObject> importAnalysis(QByteArray bytes, QString filename, QString kind) override;
    // Reads the device while sending and owns it from the call on. It must be open for reading.
    QCoro::Task<QJsonObject> importAnalysis(std::unique_ptr<QIODevice> source, QString filename, QString kind) override;
    QCoro::Task<QJsonObject> postAnalysis(QString path, JsonBody body) override;
    QCoro::Task<QJsonObject> getAnalysis(QString path) override;
    QCoro::Task<QByteArray> downloadUpload(QString id) override;
    // The answer may be any JSON value, with nullopt for an empty body; personalApi() accepts only
    // an object or an empty body.
    QCoro::Task<std::optional<QJsonValue>> meetingsApi(QString path, ApiRequest request = {}) override;
    QCoro::Task<std::optional<QJsonObject>> personalApi(QString path, ApiRequest request = {}) override;
    QCoro::Task<std::optional<QJsonValue>> catalogLabApi(QString path, ApiRequest request = {}) override;
    // Later requests fail without touching the network, and a second call finds nothing left to
    // abort.
    void close() override;

    // A completed HTTP response (any status).
    struct Response {
        int statusCode = 0;
        QByteArray body;
        // The raw header value, kept because text() needs it to decode the body.
        QByteArray contentType;
        QString text() const;
    };

private:
    using Start = std::function<QNetworkReply *(QNetworkAccessManager &)>;

    QUrl _uri(const QString &path) const;
    QNetworkRequest _request(const QString &path) const;
    QString _unreachableMessage() const;
    std::chrono::milliseconds _scaled(std::chrono::milliseconds deadline) const;
    QNetworkReply *_track(QNetworkReply *reply);

    // Takes a function instead of a reply, because the request may be created only after the token
    // wait.
    QCoro::Task<Response> _send(Start start, std::chrono::milliseconds deadline = std::chrono::seconds(8));
    QCoro::Task<Response> _getJson(QString path, std::chrono::milliseconds deadline);
    QCoro::Task<Response> _postJson(QString path, JsonBody body, std::chrono::milliseconds deadline);
    // Selects which verbs _generic() sends as such and whether the access code goes into a header.
    enum class GenericRules { meetings, personal, catalogLab };
    QCoro::Task<Response> _generic(QString path, ApiRequest request, GenericRules rules,
                                   std::chrono::milliseconds deadline);

    // The message and code of a non-2xx answer's error body (never failing).
    static QString _errorMessage(const Response &response);
    static std::optional<QString> _errorCode(const Response &response);
    // Throws ApiException when the body is not a JSON object; _decodeOptional() also takes other
    // JSON values and maps an empty body to nullopt.
    static QJsonObject _decodeMap(const Response &response);
    static std::optional<QJsonValue> _decodeOptional(const Response &response);

    AppConfig m_config;
    double m_deadlineScale = 1.0;
    // Awaited before a request is created, since createRequest() is synchronous and cannot wait
    // for the token itself.
    QCoro::Task<> _tokenLoaded();

    AuthorizingAccessManager m_http;
    std::shared_ptr<BackendToken> m_token;
    // The set does not own the replies: the coroutine awaiting a reply removes it and schedules
    // its deletion.
    QSet<QNetworkReply *> m_inFlight;
    // Checked again after the token wait, as the client may be closed in between.
    bool m_closed = false;
};

} // namespace quillory
