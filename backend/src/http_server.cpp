#include "http_server.h"

#include "api_error.h"
#include "logging.h"

#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QWebSocket>

namespace quillory::backend {

namespace {

QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: return QStringLiteral("OTHER");
    }
}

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
    return Reply::error(500, QStringLiteral("internal_error"),
                        QStringLiteral("The backend failed while handling this request."));
}

} // namespace

HttpServer::HttpServer(QObject *parent) : QAbstractHttpServer(parent)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
            if (onWebSocket)
                onWebSocket(socket.release());
            else
                socket->close(QWebSocketProtocol::CloseCodeBadOperation);
        }
    });
}

void HttpServer::write(QHttpServerResponder &responder, const Reply &reply)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader(QByteArrayLiteral("Content-Type"), reply.contentType);
    for (const auto &header : reply.headers)
        responder.writeHeader(header.first, header.second);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

void HttpServer::log(const Request &request, int status) const
{
    // Only method, path and status: bodies, query values and headers may carry user text
    // or access codes.
    if (m_logRequests)
        qCInfo(lcHttp).noquote() << request.method << request.path << status;
}

bool HttpServer::handleRequest(const QHttpServerRequest &httpRequest, QTcpSocket *socket)
{
    Request request;
    request.method = methodName(httpRequest.method());
    const QUrl url = httpRequest.url();
    // Kept encoded: the router decodes each segment, so an encoded "/" inside an id stays
    // part of that id.
    request.path = url.path(QUrl::FullyEncoded);
    request.query = Request::parseQuery(url.query(QUrl::FullyEncoded).toUtf8());
    for (const auto &header : httpRequest.headers())
        request.headers.insert(header.first.toLower(), header.second);

    // A WebSocket upgrade gets no HTTP answer here: the server then hands the connection to
    // newWebSocketConnection, where the stream checks its path and owner.
    if (request.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return true;

    QHttpServerResponder responder = makeResponder(httpRequest, socket);

    // File uploads get their own, larger limit; every JSON body the small one.
    const bool upload = request.method == QLatin1String("POST")
                        && (request.path == QLatin1String("/api/v1/reader/import")
                            || request.path == QLatin1String("/api/v1/sheets/import"));
    const qint64 limit = upload ? m_maxUploadBytes : m_maxBodyBytes;
    const QByteArray body = httpRequest.body();
    if (body.size() > limit) {
        const Reply reply = Reply::error(413, QStringLiteral("payload_too_large"),
                                         QStringLiteral("The request body is larger than %1 bytes.").arg(limit));
        log(request, reply.status);
        write(responder, reply);
        return true;
    }
    request.body = body;

    Router::Match match = m_router.match(request.method, request.path);
    if (!match.handler) {
        const Reply reply = match.pathKnown
            ? Reply::error(405, QStringLiteral("method_not_allowed"),
                           QStringLiteral("%1 is not allowed on %2.").arg(request.method, request.path))
            : Reply::error(404, QStringLiteral("not_found"),
                           QStringLiteral("There is no endpoint at %1.").arg(request.path));
        log(request, reply.status);
        write(responder, reply);
        return true;
    }
    request.params = std::move(match.params);

    if (const auto *sync = std::get_if<Router::SyncHandler>(match.handler)) {
        Reply reply;
        try {
            reply = (*sync)(request);
        } catch (...) {
            reply = replyForException(std::current_exception());
        }
        log(request, reply.status);
        write(responder, reply);
        return true;
    }
    const auto *async = std::get_if<Router::AsyncHandler>(match.handler);
    runAsync(async, std::move(request), std::move(responder), QPointer<QTcpSocket>(socket));
    return true;
}

QCoro::Task<> HttpServer::runAsync(const Router::AsyncHandler *handler, Request request,
                                   QHttpServerResponder responder, QPointer<QTcpSocket> socket)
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
        write(responder, reply);
}

void HttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    write(responder, Reply::error(404, QStringLiteral("not_found"), QStringLiteral("There is no such endpoint.")));
}

} // namespace quillory::backend
