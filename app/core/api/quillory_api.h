#pragma once

#include "core/api/json_body.h"
#include "core/api/models.h"

#include <QByteArray>
#include <QCoroTask>
#include <QIODevice>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace quillory {

// Named arguments of the generic requests (meetings, personal tools, catalog lab):
//   api.meetingsApi(path, {.method = "PATCH", .body = changes});
struct ApiRequest {
    QString method = QStringLiteral("GET");
    std::optional<JsonBody> body;
    // Catalog lab only: the access code sent as "X-Dev-Catalog-Code" when not blank.
    std::optional<QString> code;
};

// The one interface through which the application talks to the backend. Every failure of
// a request reaches the caller as ApiException (except the multipart upload's transport
// failures, see importAnalysis); records read from the answers may also throw
// json::JsonTypeError when the backend sends a member of the wrong type.
//
// Identifiers taken as arguments are inserted into the path percent-encoded. Paths given to
// postAnalysis and the generic requests are used as written: build data-bearing segments
// with http::pathSegment.
//
// Results of the office operations are the answer object (checked to be a JSON object);
// each office feature reads its own record from it.
class QuilloryApi {
public:
    virtual ~QuilloryApi();

    virtual QCoro::Task<HealthResponse> health() = 0;
    virtual QCoro::Task<BackendStatus> status() = 0;
    virtual QCoro::Task<QList<RegisteredApp>> listApps() = 0;
    virtual QCoro::Task<EchoResponse> echo(QString message) = 0;
    virtual QCoro::Task<AppExecutionResult> executeApp(QString appId, QMap<QString, QString> inputs) = 0;
    virtual QCoro::Task<AssistantResult> runAssistant(QString tool, QString text, QString style, QString notes) = 0;

    // DocumentFileInfo
    virtual QCoro::Task<QJsonObject> exportAssistant(QString tool, QString text, QString format, QString content) = 0;
    // DocumentDraft; "title" is sent only when it is not blank.
    virtual QCoro::Task<QJsonObject> draftDocument(QString documentType, QString instruction, QString notes,
                                                   QString references, QString title) = 0;
    // DocumentFileInfo
    virtual QCoro::Task<QJsonObject> renderDocument(QString documentType, QString format, QString previewText,
                                                    QString title) = 0;
    virtual QCoro::Task<QByteArray> downloadDocument(QString id) = 0;
    // PresentationDraft; "title" is sent only when it is not blank.
    virtual QCoro::Task<QJsonObject> draftPresentation(QString text, QString title) = 0;
    // PresentationFileInfo
    virtual QCoro::Task<QJsonObject> renderPresentation(QString outlineText, QString theme, QString title) = 0;
    virtual QCoro::Task<QByteArray> downloadPresentation(QString id) = 0;
    // StoredUpload. A transport failure or time-out throws TransportError, not ApiException.
    virtual QCoro::Task<QJsonObject> importAnalysis(QByteArray bytes, QString filename, QString kind) = 0;
    // The same upload with the content read from `source` (open for reading) while it is
    // sent, so a large file is never held in memory whole. The client owns the device.
    virtual QCoro::Task<QJsonObject> importAnalysis(std::unique_ptr<QIODevice> source, QString filename,
                                                    QString kind) = 0;
    // AnalysisResult
    virtual QCoro::Task<QJsonObject> postAnalysis(QString path, JsonBody body) = 0;
    // GET of an analysis resource, such as a reading job's state (30 s).
    virtual QCoro::Task<QJsonObject> getAnalysis(QString path) = 0;
    virtual QCoro::Task<QByteArray> downloadUpload(QString id) = 0;

    // The decoded JSON value of the answer (object, list or scalar); nullopt for an empty body.
    virtual QCoro::Task<std::optional<QJsonValue>> meetingsApi(QString path, ApiRequest request = {}) = 0;
    // The answer object; nullopt for an empty body; any other JSON is an unexpected payload.
    virtual QCoro::Task<std::optional<QJsonObject>> personalApi(QString path, ApiRequest request = {}) = 0;
    // The decoded JSON value of the answer; nullopt for an empty body.
    virtual QCoro::Task<std::optional<QJsonValue>> catalogLabApi(QString path, ApiRequest request = {}) = 0;

    // Closes the HTTP client: requests in flight and later ones fail as unreachable.
    virtual void close() = 0;
};

} // namespace quillory
