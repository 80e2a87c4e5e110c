#include "http_server.h"

#include "api_error.h"
#include "connection_guard.h"
#include "logging.h"
#include "work_pool.h"

#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

namespace quillory::backend {

namespace {

// These names are what the router matches and what the log shows. admit() passes the method as
// received instead, so the spelling here must equal the one on the wire for both to find the same
// route. Methods not listed become "OTHER".
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options:
        return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    default:
        return QStringLiteral("OTHER");
    }
}

// Rethrows the stored exception to sort it by type, so the pointer must not be null; callers pass
// std::current_exception() from inside a catch block. An ApiError supplies its own status, code
// and message.
Reply replyForException(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError &error) {
        return Reply::error(error.status(), error.code(), error.message());
    } catch (const std::exception &error) {
        qCWarning(lcHttp) << "unexpected failure:" << error.what();
    } catch (...) {
        qCWarning(lcHttp) << "unexpected failure";
    }
    // Reached after either warning above: the details stay in the log and the client gets only
    // this fixed text.
    return Reply::error(500, QStringLiteral("internal_error"),
                        QStringLiteral("The backend failed while handling this request."));
}

// Hands the server its connections with a guard already watching each: the guard's reading
// is connected before the server's and so sees every byte first.
class GuardedTcpServer : public QTcpServer {
public:
    explicit GuardedTcpServer(HttpServer *server) : QTcpServer(server), m_server(server) { }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // What the system holds for a connection is read in one go: kept small, a large
        // upload comes a piece at a time, and a recording held back (MeetingStream) has
        // little audio in flight.
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 256 * 1024);
        new ConnectionGuard(socket, m_server);
        addPendingConnection(socket);
    }

private:
    HttpServer *m_server;
};

// The media type of a Content-Type value, without its parameters.
QByteArray mediaType(const QByteArray &contentType)
{
    // "Application/JSON; charset=utf-8" becomes "application/json", so callers can compare with a
    // lower-case literal.
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

} // namespace

HttpServer::HttpServer(QObject *parent) : QAbstractHttpServer(parent)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // Drains the queue, so several waiting connections are dealt with in one pass. Ownership
        // passes to onWebSocket through release(); with no callback set, the socket is closed and
        // then destroyed with its unique_ptr.
        while (hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
            if (onWebSocket)
                onWebSocket(socket.release());
            else
                socket->close(QWebSocketProtocol::CloseCodeBadOperation);
        }
    });
}

QAbstractSocket *HttpServer::transportOf(const QWebSocket *socket) const
{
    for (QTcpSocket *tcp : findChildren<QTcpSocket *>())
        if (tcp->peerPort() == socket->peerPort() && tcp->localPort() == socket->localPort()
            && tcp->peerAddress() == socket->peerAddress())
            return tcp;
    return nullptr;
}

// Returns the port actually bound, which matters when the caller passes 0 and the system picks
// one. A return of 0 means that listening failed.
quint16 HttpServer::listen(const QHostAddress &address, quint16 port)
{
    auto *tcp = new GuardedTcpServer(this);
    if (!tcp->listen(address, port)) {
        qCCritical(lcHttp).noquote() << "cannot listen:" << tcp->errorString();
        // Without this the failed listener would linger as a child of the server until the server
        // itself is destroyed.
        delete tcp;
        return 0;
    }
    // Follows a successful listen(), because QAbstractHttpServer expects a QTcpServer that is
    // already listening.
    bind(tcp);
    return tcp->serverPort();
}

HttpServer::Admission HttpServer::admit(const RequestFramer::Head &head) const
{
    // Checked before anything else, and on WebSocket upgrades too: a web page in the
    // user's browser reaches loopback like any program, but it names a foreign Origin or,
    // after rebinding its own name to 127.0.0.1, a foreign Host.
    if (head.count("host") != 1 || !m_hosts.acceptsHost(head.value("host")))
        return {Reply::error(403, QStringLiteral("host_not_allowed"),
                             QStringLiteral("This backend answers only requests addressed to localhost, 127.0.0.1 "
                                            "or [::1], and to the names set in QUILLORY_ALLOWED_HOSTS.")),
                0};
    // A missing Origin is accepted, since programs other than browsers usually send none. Two or
    // more are refused without looking at their values.
    const qsizetype origins = head.count("origin");
    if (origins > 1 || (origins == 1 && !m_hosts.acceptsOrigin(head.value("origin"))))
        return {Reply::error(403, QStringLiteral("origin_not_allowed"),
                             QStringLiteral("Requests from web pages of other sites are refused.")),
                0};
    if (m_authenticate) {
        try {
            // With several Authorization headers none is picked: the callback gets an empty value,
            // and a refusal is then built from a non-empty word rather than as if the header were
            // absent.
            const QByteArray authorization =
                head.count("authorization") == 1 ? head.value("authorization") : QByteArray();
            if (!m_authenticate(authorization))
                throw ApiError::unauthorized(head.count("authorization") > 1 ? QByteArray("several") : authorization);
        } catch (const ApiError &refusal) {
            return {Reply::error(refusal.status(), refusal.code(), refusal.message()), 0};
        }
    }
    // An upgrade has passed the host, origin and token checks, but is not routed here and is
    // allowed no body.
    if (head.upgrade)
        return {std::nullopt, 0};

    const Router::Match match = m_router.match(QString::fromLatin1(head.method), QString::fromLatin1(head.path()));
    // An unknown route has no handler and so falls under the ordinary limit; its 404 or 405 comes
    // later, from handleRequest().
    const bool upload = match.handler && match.body == Router::Body::upload;
    const qint64 limit = upload ? m_maxUploadBytes : m_maxBodyBytes;
    // A length equal to the limit still passes: with a limit of 1000, 1000 is accepted and 1001
    // refused.
    if (head.contentLength > limit)
        return {Reply::error(413, QStringLiteral("payload_too_large"),
                             QStringLiteral("The request body is larger than %1 bytes.").arg(limit)),
                limit};
    // Bodies are JSON, named as such: a web page can send a form or text to any address
    // without asking, but not application/json. Uploads are checked by their own reader.
    if (!upload && (head.hasBody() || head.count("content-type") > 0)
        && (head.count("content-type") != 1 || mediaType(head.value("content-type")) != "application/json"))
        return {Reply::error(415, QStringLiteral("unsupported_media_type"),
                             QStringLiteral("Request bodies must be JSON, sent with Content-Type: application/json.")),
                limit};
    // No reply means admitted, with the limit for the body beside it. A GET with neither body nor
    // Content-Type gets here too, as the JSON rule does not apply to it.
    return {std::nullopt, limit};
}

// Without an authentication callback request.user stays empty, and Request::userId() falls back to
// the query. A refusal is thrown, so call this where exceptions are turned into replies.
void HttpServer::identify(Request &request) const
{
    if (!m_authenticate)
        return;
    const QByteArray authorization = request.header("authorization");
    const std::optional<QString> user = m_authenticate(authorization);
    if (!user)
        throw ApiError::unauthorized(authorization);
    request.user = *user;
}

void HttpServer::logRefusal(const QByteArray &method, const QByteArray &path, int status) const
{
    // A request can be refused before its method or path is known; a dash then keeps the columns
    // of the log line in place.
    if (m_logRequests)
        qCInfo(lcHttp).noquote() << (method.isEmpty() ? QByteArray("-") : method)
                                 << (path.isEmpty() ? QByteArray("-") : path) << status << "refused";
}

void HttpServer::write(QHttpServerResponder &responder, const Reply &reply, QTcpSocket *socket)
{
    // The order is fixed by HTTP: status line, headers, body. Content-Length is taken from the
    // finished body, so handlers need not set it. The guard is told last, once the whole reply has
    // been handed over.
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader(QByteArrayLiteral("Content-Type"), reply.contentType);
    for (const auto &header : reply.headers)
        responder.writeHeader(header.first, header.second);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
    ConnectionGuard::replied(socket);
}

void HttpServer::log(const Request &request, int status) const
{
    // Only method, path and status: bodies, query values and headers may carry user text
    // or access codes.
    if (m_logRequests)
        qCInfo(lcHttp).noquote() << request.method << request.path << status;
}

// Returns true on every path, as each request is either answered here, passed to a coroutine or
// left for the WebSocket hand-over.
bool HttpServer::handleRequest(const QHttpServerRequest &httpRequest, QTcpSocket *socket)
{
    Request request;
    request.method = methodName(httpRequest.method());
    const QUrl url = httpRequest.url();
    // Kept encoded: the router decodes each segment, so an encoded "/" inside an id stays
    // part of that id.
    request.path = url.path(QUrl::FullyEncoded);
    request.query = Request::parseQuery(url.query(QUrl::FullyEncoded).toUtf8());
    // Names are lower-cased because Request::header() looks them up exactly as given.
    for (const auto &header : httpRequest.headers())
        request.headers.insert(header.first.toLower(), header.second);

    // A WebSocket upgrade gets no HTTP answer here: the server then hands the connection to
    // newWebSocketConnection, where the stream checks its path and owner.
    if (request.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return true;

    QHttpServerResponder responder = makeResponder(httpRequest, socket);
    try {
        // Comes before routing, so a caller without a valid token gets the authentication error
        // even for a path that does not exist.
        identify(request);
    } catch (...) {
        const Reply reply = replyForException(std::current_exception());
        log(request, reply.status);
        write(responder, reply, socket);
        return true;
    }

    // The guard has refused larger bodies as they arrived; this is the last word on it.
    Router::Match match = m_router.match(request.method, request.path);
    const qint64 limit = match.handler && match.body == Router::Body::upload ? m_maxUploadBytes : m_maxBodyBytes;
    const QByteArray body = httpRequest.body();
    if (body.size() > limit) {
        const Reply reply = Reply::error(413, QStringLiteral("payload_too_large"),
                                         QStringLiteral("The request body is larger than %1 bytes.").arg(limit));
        log(request, reply.status);
        write(responder, reply, socket);
        return true;
    }
    request.body = body;

    // pathKnown tells a wrong method on an existing path (405) from a path with no route at all
    // (404).
    if (!match.handler) {
        const Reply reply = match.pathKnown
            ? Reply::error(405, QStringLiteral("method_not_allowed"),
                           QStringLiteral("%1 is not allowed on %2.").arg(request.method, request.path))
            : Reply::error(404, QStringLiteral("not_found"),
                           QStringLiteral("There is no endpoint at %1.").arg(request.path));
        log(request, reply.status);
        write(responder, reply, socket);
        return true;
    }
    request.params = std::move(match.params);

    // get_if yields null when the route holds the other kind of handler, so a synchronous one is
    // run and answered before this call returns.
    if (const auto *sync = std::get_if<Router::SyncHandler>(match.handler)) {
        Reply reply;
        try {
            reply = (*sync)(request);
        } catch (...) {
            reply = replyForException(std::current_exception());
        }
        log(request, reply.status);
        write(responder, reply, socket);
        return true;
    }
    const auto *async = std::get_if<Router::AsyncHandler>(match.handler);
    // request and responder are moved away and must not be used afterwards. The QPointer becomes
    // null if the socket is deleted while the handler waits.
    runAsync(async, std::move(request), std::move(responder), QPointer<QTcpSocket>(socket));
    return true;
}

QCoro::Task<> HttpServer::runAsync(const Router::AsyncHandler *handler, Request request, QHttpServerResponder responder,
                                   QPointer<QTcpSocket> socket)
{
    Reply reply;
    try {
        auto pending = (*handler)(request); // started before the await; see PromptRunner::run
        reply = co_await std::move(pending);
    } catch (...) {
        reply = replyForException(std::current_exception());
    }
    log(request, reply.status);
    // The client may have gone while the handler waited (for a language model, say).
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        write(responder, reply, socket);
    if (request.body.size() >= 1024 * 1024) {
        request.body = QByteArray();
        WorkPool::releaseMemorySoon();
    }
}

void HttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    write(responder, Reply::error(404, QStringLiteral("not_found"), QStringLiteral("There is no such endpoint.")),
          socket);
}

} // namespace quillory::backend
