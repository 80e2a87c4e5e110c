/*
 * Runs each backend operation as a coroutine that sends one HTTP request and returns the parsed
 * answer or throws. An endpoint method builds a path and often a JsonBody, goes through _getJson,
 * _postJson or _generic to _send, and decodes the Response it gets back; downloads return the raw
 * bytes. _send waits for the token, starts the request, applies the deadline and sorts the
 * outcome. The file upload repeats these steps itself, because its body, deadline and exceptions
 * differ. Running replies sit in m_inFlight for close() to abort, and the client's existence is
 * checked after a wait before its members are touched.
 */
#include "core/api/api_client.h"

#include "core/api/api_exception.h"
#include "core/api/http_text.h"
#include "core/api/json_fields.h"

#include <QBuffer>
#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <memory>

namespace quillory {

using namespace std::chrono_literals;

namespace {

// Shared by both decoders and thrown without a status code, since the exchange itself succeeded
// and only the body was unusable.
const QString unexpectedPayload = QStringLiteral("Backend returned an unexpected payload.");

// Failures below the HTTP exchange: connection, name resolution, TLS, proxy, a broken
// stream or our own abort at the deadline. A redirect that was refused (to another origin)
// or looped still completed with a status and is reported by that status.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // NoError is 0 and would pass the range test below, so it is ruled out first.
    if (error == QNetworkReply::NoError)
        return false;
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        return false;
    // Qt numbers its errors in groups: connection and proxy errors lie below ContentAccessDenied
    // (201), errors drawn from an HTTP status start there. HostNotFoundError (3) is therefore a
    // transport failure, while ContentNotFoundError (203), set for a 404, is not. The two redirect
    // errors also lie in the lower group, hence their separate test.
    return error < QNetworkReply::ContentAccessDenied;
}

bool isSuccess(int status)
{
    // Redirect codes count as failures: a 302 that was not followed ends as an ApiException
    // carrying 302.
    return status >= 200 && status <= 299;
}

// Quotes and line breaks in a multipart file name are written the way browsers do, so a
// name cannot end the header or add one.
QByteArray contentDisposition(const QString &filename)
{
    QString escaped = filename;
    // The CR LF pair comes first in the pattern so that it becomes one %0D%0A; matched singly it
    // would give two. A lone CR or LF is written as the same pair.
    escaped.replace(QRegularExpression(QStringLiteral("\r\n|\r|\n")), QStringLiteral("%0D%0A"));
    // A name such as a"b.csv goes out as a%22b.csv.
    escaped.replace(u'"', QStringLiteral("%22"));
    return "form-data; name=\"file\"; filename=\"" + escaped.toUtf8() + "\"";
}

// A tab (0x09) and DEL (0x7f) count as control characters; a space (0x20) and letters outside
// ASCII do not.
bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

QString ApiClient::Response::text() const
{
    // The bytes are decoded again on each call, so a failed answer is decoded twice: once for its
    // message and once for its code.
    return http::decodeBody(body, contentType);
}

// QNetworkAccessManager routes get, post, custom verbs and deletes through this virtual method, so
// the token is applied in one place and the code that builds requests need not know about it.
QNetworkReply *AuthorizingAccessManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                       QIODevice *data)
{
    if (!token)
        return QNetworkAccessManager::createRequest(operation, request, data);
    // The incoming request is const, so the token is applied to a copy.
    QNetworkRequest authorized(request);
    token->authorize(authorized);
    return QNetworkAccessManager::createRequest(operation, authorized, data);
}

void ApiClient::setAccessToken(std::shared_ptr<BackendToken> token)
{
    // Both members point at the same object: loading it through m_token also serves the read-only
    // pointer that m_http consults for each request. A null pointer turns authorization off again.
    m_token = token;
    m_http.token = std::move(token);
}

QCoro::Task<> ApiClient::_tokenLoaded()
{
    // Does nothing without a token or once it is loaded. No member is touched after the wait,
    // because the client may be gone when the coroutine resumes.
    if (m_token && !m_token->isLoaded()) {
        auto loading = m_token->load();
        co_await std::move(loading);
    }
}

ApiClient::ApiClient(AppConfig config, double deadlineScale, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_deadlineScale(deadlineScale)
{
    // Same scheme, host and port only: a redirect never carries a request to another host.
    m_http.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

ApiClient::~ApiClient()
{
    // Runs while the members still exist, so requests ended by the abort can remove themselves
    // from m_inFlight.
    close();
}

void ApiClient::close()
{
    // Set before the aborts, so a coroutine that resumes during them, or later from its token
    // wait, starts nothing new. It is never reset: a closed client stays closed.
    m_closed = true;
    // Aborting finishes each reply at once; its request then fails as unreachable.
    const auto inFlight = m_inFlight.values();
    // The loop runs over a copy because abort() can resume the waiting coroutine, which takes its
    // reply out of m_inFlight. The lookup skips replies that ended this way during an earlier
    // abort.
    for (QNetworkReply *reply : inFlight) {
        if (m_inFlight.contains(reply))
            reply->abort();
    }
    m_inFlight.clear();
    m_http.clearConnectionCache();
}

QUrl ApiClient::_uri(const QString &path) const
{
    // Plain text concatenation, not URL resolution: a path in the base URL is kept, and variable
    // parts must already be escaped, which the methods taking an id do with http::pathSegment.
    return QUrl(m_config.baseUrl + path);
}

QNetworkRequest ApiClient::_request(const QString &path) const
{
    QNetworkRequest request(_uri(path));
    // GET and DELETE get this header too, as they share the request with the verbs that carry a
    // JSON body.
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    // Manual keeps Qt from adding stored cookies and from saving those in the answer.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

QString ApiClient::_unreachableMessage() const
{
    // Each platform names its own start script.
#ifdef Q_OS_WIN
    const QString script = QStringLiteral("scripts/dev-backend.ps1");
#else
    const QString script = QStringLiteral("scripts/dev-backend.sh");
#endif
    return QStringLiteral("Cannot reach the Quillory backend at %1. Start it with %2.").arg(m_config.baseUrl, script);
}

std::chrono::milliseconds ApiClient::_scaled(std::chrono::milliseconds deadline) const
{
    // 8 s with a scale of 0.001 gives 8 ms. A scale of 0.00001 gives 0.08, which rounds to 0 and
    // is then raised to 1 ms, so the interval is never zero or negative.
    const double scaled = std::round(static_cast<double>(deadline.count()) * m_deadlineScale);
    return std::chrono::milliseconds(std::max<qint64>(1, static_cast<qint64>(scaled)));
}

QNetworkReply *ApiClient::_track(QNetworkReply *reply)
{
    // The coroutine that awaits the reply must remove it again before deleting it; otherwise
    // close() would abort a deleted object.
    m_inFlight.insert(reply);
    return reply;
}

// A failure without a usable HTTP answer throws an ApiException with the unreachable message and
// no status; a non-2xx answer throws one with its status, message and code. The start function is
// called only after the token wait, because the token is applied at the moment the request is
// created.
QCoro::Task<ApiClient::Response> ApiClient::_send(Start start, std::chrono::milliseconds deadline)
{
    // Built up front, because m_config can no longer be read if the client is destroyed during one
    // of the waits below.
    const QString unreachable = _unreachableMessage();
    if (m_closed)
        throw ApiException(unreachable);
    QPointer<ApiClient> self(this);
    // The client may be closed or destroyed while the token loads, so both are checked again
    // before m_http is used. self has to be tested first, as m_closed belongs to the client.
    co_await _tokenLoaded();
    if (!self || m_closed)
        throw ApiException(unreachable);

    QNetworkReply *reply = _track(start(m_http));
    // Shared with the timer callback, so the flag stays valid whichever of the two ends first.
    auto timedOut = std::make_shared<bool>(false);
    // At the deadline the request is given up; aborting also frees its connection.
    QTimer::singleShot(_scaled(deadline), reply, [reply, timedOut] {
        // With the reply as the timer's context, the callback is dropped if the reply is deleted
        // first. A reply that has finished but still exists is not marked as late.
        if (!reply->isFinished()) {
            *timedOut = true;
            reply->abort();
        }
    });

    // Resumes when the reply finishes, be it by an answer, an error, the deadline or close().
    co_await reply;
    if (self)
        self->m_inFlight.remove(reply);
    // Deletion waits for the event loop, so the status, error and body can still be read below.
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The error counts even when a status is present: a connection that breaks halfway through a
    // 200 answer is reported as unreachable instead of delivering a cut-off body.
    if (*timedOut || !status.isValid() || isTransportFailure(reply->error()))
        throw ApiException(unreachable);

    Response response;
    response.statusCode = status.toInt();
    response.body = reply->readAll();
    response.contentType = reply->rawHeader("Content-Type");
    // Qt also flags 4xx and 5xx answers as errors, but those codes pass the test above, so the
    // backend's own message and code reach the caller here.
    if (!isSuccess(response.statusCode))
        throw ApiException(_errorMessage(response), response.statusCode, _errorCode(response));
    co_return response;
}

QCoro::Task<ApiClient::Response> ApiClient::_getJson(QString path, std::chrono::milliseconds deadline)
{
    // Captured by value, because _send may call the lambda after a token wait, when the locals of
    // this function are gone.
    const QNetworkRequest request = _request(path);
    return _send([request](QNetworkAccessManager &http) { return http.get(request); }, deadline);
}

QCoro::Task<ApiClient::Response> ApiClient::_postJson(QString path, JsonBody body, std::chrono::milliseconds deadline)
{
    const QNetworkRequest request = _request(path);
    // Serialized before the lambda is made, so a delayed start depends on neither the body object
    // nor this call.
    const QByteArray bytes = body.toJson();
    return _send([request, bytes](QNetworkAccessManager &http) { return http.post(request, bytes); }, deadline);
}

QString ApiClient::_errorMessage(const Response &response)
{
    return http::errorMessage(response.text(), response.statusCode);
}

std::optional<QString> ApiClient::_errorCode(const Response &response)
{
    return http::errorCode(response.text());
}

QJsonObject ApiClient::_decodeMap(const Response &response)
{
    // A valid JSON array or bare value is refused as well, since callers rely on getting an
    // object.
    const auto decoded = http::parseJson(response.text());
    if (!decoded || !decoded->isObject())
        throw ApiException(unexpectedPayload);
    return decoded->toObject();
}

std::optional<QJsonValue> ApiClient::_decodeOptional(const Response &response)
{
    // No content is a normal answer, as with a 204. The test is on raw bytes, so a body of spaces
    // only still goes to the parser.
    if (response.body.isEmpty())
        return std::nullopt;
    // A body that is not JSON at all is reported like any other unusable payload.
    auto decoded = http::parseJson(response.text());
    if (!decoded)
        throw ApiException(unexpectedPayload);
    return decoded;
}

// --- system endpoints ------------------------------------------------------------------

QCoro::Task<HealthResponse> ApiClient::health()
{
    const Response response = co_await _getJson(QStringLiteral("/health"), 8s);
    co_return HealthResponse::fromJson(_decodeMap(response));
}

QCoro::Task<BackendStatus> ApiClient::status()
{
    const Response response = co_await _getJson(QStringLiteral("/api/v1/status"), 8s);
    co_return BackendStatus::fromJson(_decodeMap(response));
}

QCoro::Task<QList<RegisteredApp>> ApiClient::listApps()
{
    const Response response = co_await _getJson(QStringLiteral("/api/v1/apps"), 8s);
    const QJsonObject object = _decodeMap(response);
    QList<RegisteredApp> apps;
    for (const QJsonObject &app : json::objectList(object.value(QStringLiteral("apps"))))
        apps.append(RegisteredApp::fromJson(app));
    co_return apps;
}

QCoro::Task<EchoResponse> ApiClient::echo(QString message)
{
    JsonBody body;
    body.add(QStringLiteral("message"), message).add(QStringLiteral("client"), m_config.clientId);
    const Response response = co_await _postJson(QStringLiteral("/api/v1/echo"), body, 8s);
    co_return EchoResponse::fromJson(_decodeMap(response));
}

// --- tools and assistants ----------------------------------------------------------------

QCoro::Task<AppExecutionResult> ApiClient::executeApp(QString appId, QMap<QString, QString> inputs)
{
    JsonBody inputBody;
    // QMap iterates in key order, so the inputs are added sorted by key, not in insertion order.
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it)
        inputBody.add(it.key(), it.value());
    JsonBody body;
    body.add(QStringLiteral("inputs"), inputBody).add(QStringLiteral("user_id"), QStringLiteral("local"));
    const QString path = QStringLiteral("/api/v1/apps/") + http::pathSegment(appId) + QStringLiteral("/execute");
    const Response response = co_await _postJson(path, body, 30s);
    co_return AppExecutionResult::fromJson(_decodeMap(response));
}

QCoro::Task<AssistantResult> ApiClient::runAssistant(QString tool, QString text, QString style, QString notes)
{
    JsonBody body;
    body.add(QStringLiteral("tool"), tool)
        .add(QStringLiteral("text"), text)
        .add(QStringLiteral("style"), style)
        .add(QStringLiteral("notes"), notes);
    // The longest deadline in this client: 180 s, against 90 s for drafts and 8 s for status
    // calls.
    const Response response = co_await _postJson(QStringLiteral("/api/v1/assistants/run"), body, 180s);
    co_return AssistantResult::fromJson(_decodeMap(response));
}

QCoro::Task<QJsonObject> ApiClient::exportAssistant(QString tool, QString text, QString format, QString content)
{
    JsonBody body;
    body.add(QStringLiteral("tool"), tool)
        .add(QStringLiteral("text"), text)
        .add(QStringLiteral("format"), format)
        .add(QStringLiteral("content"), content);
    const Response response = co_await _postJson(QStringLiteral("/api/v1/assistants/export"), body, 30s);
    co_return _decodeMap(response);
}

// --- documents and presentations ---------------------------------------------------------

QCoro::Task<QJsonObject> ApiClient::draftDocument(QString documentType, QString instruction, QString notes,
                                                  QString references, QString title)
{
    JsonBody body;
    body.add(QStringLiteral("document_type"), documentType)
        .add(QStringLiteral("instruction"), instruction)
        .add(QStringLiteral("notes"), notes)
        .add(QStringLiteral("references"), references);
    // A title of spaces only leaves the field out. Any other title is sent as typed, since
    // trimming serves only the test.
    if (!title.trimmed().isEmpty())
        body.add(QStringLiteral("title"), title);
    body.add(QStringLiteral("use_llm"), true);
    const Response response = co_await _postJson(QStringLiteral("/api/v1/documents/draft"), body, 90s);
    co_return _decodeMap(response);
}

QCoro::Task<QJsonObject> ApiClient::renderDocument(QString documentType, QString format, QString previewText,
                                                   QString title)
{
    JsonBody body;
    // Unlike in the draft call, the title is sent even when it is empty.
    body.add(QStringLiteral("document_type"), documentType)
        .add(QStringLiteral("title"), title)
        .add(QStringLiteral("preview_text"), previewText)
        .add(QStringLiteral("format"), format);
    const Response response = co_await _postJson(QStringLiteral("/api/v1/documents/render"), body, 30s);
    co_return _decodeMap(response);
}

QCoro::Task<QByteArray> ApiClient::downloadDocument(QString id)
{
    const QString path = QStringLiteral("/api/v1/documents/") + http::pathSegment(id) + QStringLiteral("/file");
    const Response response = co_await _getJson(path, 30s);
    // An error answer has already thrown in _send, so its body is never returned as file content.
    co_return response.body;
}

QCoro::Task<QJsonObject> ApiClient::draftPresentation(QString text, QString title)
{
    JsonBody body;
    body.add(QStringLiteral("text"), text);
    if (!title.trimmed().isEmpty())
        body.add(QStringLiteral("title"), title);
    body.add(QStringLiteral("use_llm"), true);
    const Response response = co_await _postJson(QStringLiteral("/api/v1/presentations/draft"), body, 90s);
    co_return _decodeMap(response);
}

QCoro::Task<QJsonObject> ApiClient::renderPresentation(QString outlineText, QString theme, QString title)
{
    JsonBody body;
    body.add(QStringLiteral("title"), title)
        .add(QStringLiteral("outline_text"), outlineText)
        .add(QStringLiteral("theme"), theme);
    const Response response = co_await _postJson(QStringLiteral("/api/v1/presentations/render"), body, 30s);
    co_return _decodeMap(response);
}

QCoro::Task<QByteArray> ApiClient::downloadPresentation(QString id)
{
    const QString path = QStringLiteral("/api/v1/presentations/") + http::pathSegment(id) + QStringLiteral("/file");
    const Response response = co_await _getJson(path, 30s);
    co_return response.body;
}

// --- office analysis ---------------------------------------------------------------------

QCoro::Task<QJsonObject> ApiClient::importAnalysis(QByteArray bytes, QString filename, QString kind)
{
    auto buffer = std::make_unique<QBuffer>();
    // QBuffer ignores setData() once it is open, so the data goes in first.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    auto upload = importAnalysis(std::move(buffer), std::move(filename), std::move(kind));
    co_return co_await std::move(upload);
}

// Takes ownership of source, which must be non-null and already open for reading. Where _send
// reports an unreachable backend, this method throws TransportError. If it leaves before the
// hand-over to the form, the device is freed with the coroutine's parameters.
QCoro::Task<QJsonObject> ApiClient::importAnalysis(std::unique_ptr<QIODevice> source, QString filename, QString kind)
{
    if (m_closed)
        throw TransportError(QStringLiteral("The backend client is closed."));

    QPointer<ApiClient> self(this);
    co_await _tokenLoaded();
    if (!self || m_closed)
        throw TransportError(QStringLiteral("The backend client is closed."));

    // Not built with _request(): its JSON content type would take the place of the multipart one,
    // which Qt writes with the form's boundary.
    QNetworkRequest request(_uri(QStringLiteral("/api/v1/") + http::pathSegment(kind) + QStringLiteral("/import")));
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setRawHeader("Content-Disposition", contentDisposition(filename));
    file.setRawHeader("Content-Type", "application/octet-stream");
    // The part reads the device as the request goes out; the device lives as long as the form.
    source->setParent(multipart);
    // QHttpPart does not own its device, so the parent set above frees it; release() keeps the
    // unique_ptr from deleting it a second time.
    file.setBodyDevice(source.release());
    multipart->append(file);

    QNetworkReply *reply = _track(m_http.post(request, multipart));
    // Qt leaves ownership of the form to the caller and reads it during the upload. As a child of
    // the reply it lives long enough and goes away with it.
    multipart->setParent(reply);

    // The deadline covers the wait for the response head; the body is then read in full.
    auto timedOut = std::make_shared<bool>(false);
    // A timer object instead of singleShot(), because it has to be stopped once the head arrives.
    auto *headDeadline = new QTimer(reply);
    headDeadline->setSingleShot(true);
    connect(headDeadline, &QTimer::timeout, reply, [reply, timedOut] {
        if (!reply->isFinished()) {
            *timedOut = true;
            reply->abort();
        }
    });
    // Time spent sending the file counts towards the 30 s, as the timer starts right after the
    // post; a slow answer body does not.
    connect(reply, &QNetworkReply::metaDataChanged, headDeadline, &QTimer::stop);
    headDeadline->start(_scaled(30s));

    co_await reply;
    if (self)
        self->m_inFlight.remove(reply);
    reply->deleteLater();

    // Tested first so that a missed deadline gets its own message, not the cancellation text Qt
    // gives after abort(). An abort from close() ends in the check below.
    if (*timedOut)
        throw TransportError(QStringLiteral("The upload got no answer within the time limit."));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportFailure(reply->error()))
        throw TransportError(reply->errorString());

    Response response;
    response.statusCode = status.toInt();
    response.body = reply->readAll();
    response.contentType = reply->rawHeader("Content-Type");
    // A refusal by the backend keeps the exception type of the JSON calls, so callers can tell it
    // from a failed transfer.
    if (!isSuccess(response.statusCode))
        throw ApiException(_errorMessage(response), response.statusCode, _errorCode(response));
    co_return _decodeMap(response);
}

QCoro::Task<QJsonObject> ApiClient::postAnalysis(QString path, JsonBody body)
{
    // The path is used as given, so the caller has to escape its variable parts; the same holds
    // for getAnalysis() and the generic requests.
    const Response response = co_await _postJson(path, body, 90s);
    co_return _decodeMap(response);
}

QCoro::Task<QJsonObject> ApiClient::getAnalysis(QString path)
{
    const Response response = co_await _getJson(path, 30s);
    co_return _decodeMap(response);
}

QCoro::Task<QByteArray> ApiClient::downloadUpload(QString id)
{
    const Response response = co_await _getJson(QStringLiteral("/api/v1/files/") + http::pathSegment(id), 30s);
    co_return response.body;
}

// --- generic requests ----------------------------------------------------------------------

QCoro::Task<ApiClient::Response> ApiClient::_generic(QString path, ApiRequest options, GenericRules rules,
                                                     std::chrono::milliseconds deadline)
{
    QNetworkRequest request = _request(path);
    // The code is read only under the catalogLab rules. It is trimmed first, and a blank one sends
    // no header.
    if (rules == GenericRules::catalogLab && options.code) {
        const QString code = options.code->trimmed();
        if (!code.isEmpty()) {
            // A header value cannot hold line breaks or other control characters.
            if (hasControlCharacters(code))
                throw ApiException(QStringLiteral("The access code can only contain printable characters."));
            request.setRawHeader("X-Dev-Catalog-Code", code.toUtf8());
        }
    }

    const QString &method = options.method;
    bool withBody = false;
    bool isDelete = false;
    // The comparison is exact and case-sensitive, and a method outside the group's list goes out
    // as GET. PATCH, for example, is sent as such for meetings, while under the personal rules
    // both flags stay false.
    switch (rules) {
    case GenericRules::meetings:
        withBody = method == QLatin1String("POST") || method == QLatin1String("PATCH");
        isDelete = method == QLatin1String("DELETE");
        break;
    case GenericRules::personal:
        withBody = method == QLatin1String("POST") || method == QLatin1String("PUT");
        isDelete = method == QLatin1String("DELETE");
        break;
    case GenericRules::catalogLab:
        withBody = method == QLatin1String("POST") || method == QLatin1String("PUT");
        break;
    }

    Start start;
    if (withBody) {
        const QByteArray verb = method.toLatin1();
        // When the caller gave no body, an empty JsonBody is serialized in its place.
        const QByteArray bytes = options.body.value_or(JsonBody()).toJson();
        start = [request, verb, bytes](QNetworkAccessManager &http) {
            return http.sendCustomRequest(request, verb, bytes);
        };
    } else if (isDelete) {
        start = [request](QNetworkAccessManager &http) { return http.deleteResource(request); };
    } else {
        start = [request](QNetworkAccessManager &http) { return http.get(request); };
    }
    return _send(std::move(start), deadline);
}

QCoro::Task<std::optional<QJsonValue>> ApiClient::meetingsApi(QString path, ApiRequest request)
{
    const Response response = co_await _generic(path, request, GenericRules::meetings, 30s);
    co_return _decodeOptional(response);
}

QCoro::Task<std::optional<QJsonObject>> ApiClient::personalApi(QString path, ApiRequest request)
{
    // _generic puts a code in a header only for catalogLab; here it is dropped before the request
    // goes any further.
    request.code.reset();
    const Response response = co_await _generic(path, request, GenericRules::personal, 8s);
    // An empty body is a valid answer here, so it is sorted out before _decodeMap, which insists
    // on an object.
    if (response.body.isEmpty())
        co_return std::nullopt;
    co_return _decodeMap(response);
}

QCoro::Task<std::optional<QJsonValue>> ApiClient::catalogLabApi(QString path, ApiRequest request)
{
    // A code with control characters throws here before a request is started.
    const Response response = co_await _generic(path, request, GenericRules::catalogLab, 30s);
    co_return _decodeOptional(response);
}

} // namespace quillory
