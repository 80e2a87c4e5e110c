#pragma once

#include "router.h"

#include <QAbstractHttpServer>
#include <QHttpServerResponder>

class QWebSocket;

namespace quillory::backend {

// HTTP front of the backend: turns every request into a route call, every failure into the
// JSON error body, and hands WebSocket upgrades to the stream handler.
class HttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit HttpServer(QObject *parent = nullptr);

    Router &router() { return m_router; }
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    void setMaxUploadBytes(qint64 bytes) { m_maxUploadBytes = bytes; }
    void setLogRequests(bool on) { m_logRequests = on; }

    // Called for each accepted WebSocket connection; the callee owns the socket.
    std::function<void(QWebSocket *)> onWebSocket;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    static void write(QHttpServerResponder &responder, const Reply &reply);
    QCoro::Task<> runAsync(const Router::AsyncHandler *handler, Request request,
                           QHttpServerResponder responder, QPointer<QTcpSocket> socket);
    void log(const Request &request, int status) const;

    Router m_router;
    qint64 m_maxBodyBytes = 2 * 1024 * 1024;
    qint64 m_maxUploadBytes = 20 * 1024 * 1024;
    bool m_logRequests = true;
};

} // namespace quillory::backend
