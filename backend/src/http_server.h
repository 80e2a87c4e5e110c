#pragma once

#include "allowed_hosts.h"
#include "request_framer.h"
#include "router.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerResponder>

#include <chrono>
#include <optional>

class QAbstractSocket;
class QWebSocket;

namespace quillory::backend {

// HTTP front of the backend: turns every request into a route call, every failure into the
// JSON error body, and hands WebSocket upgrades to the stream handler.
//
// Every connection is watched by a ConnectionGuard from its first byte: a request head is
// admitted (admit()) before its body is read, and a connection that stalls is closed.
class HttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Timeouts {
        // From the first byte of a request (or from the connection) to the end of its head.
        std::chrono::milliseconds head{30000};
        // The longest pause while a body arrives.
        std::chrono::milliseconds body{30000};
        // An open connection between requests.
        std::chrono::milliseconds idle{60000};
        // A body must keep up an average of bodyMinRate bytes a second once bodyGrace has
        // passed, and arrive whole within bodyTotal, however steadily it trickles in.
        std::chrono::milliseconds bodyGrace{10000};
        qint64 bodyMinRate = 1024;
        std::chrono::milliseconds bodyTotal{600000};
    };

    // The verdict on a request head: a refusal, or the body size it may have.
    struct Admission {
        std::optional<Reply> refusal;
        qint64 bodyLimit = 0;
    };

    explicit HttpServer(QObject *parent = nullptr);

    // Listens through a TCP server whose connections are guarded; returns the port or 0.
    quint16 listen(const QHostAddress &address, quint16 port);

    Router &router() { return m_router; }
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    void setMaxUploadBytes(qint64 bytes) { m_maxUploadBytes = bytes; }
    void setLogRequests(bool on) { m_logRequests = on; }
    // Host names a deployment is reached by, besides the loopback names.
    void setAllowedHosts(const QStringList &names) { m_hosts = AllowedHosts(names); }
    // Once set, every request and WebSocket upgrade needs a token: the authenticator names
    // the user of an Authorization header's token, or nothing. Checked with the head, before
    // any body is read, and again when the request is handled (a token revoked meanwhile).
    using Authenticator = std::function<std::optional<QString>(const QByteArray &authorization)>;
    void setAuthenticator(Authenticator authenticator) { m_authenticate = std::move(authenticator); }
    // Sets the request's user from its token; throws 401 when tokens are required and it
    // carries none that is live. Does nothing when they are not.
    void identify(Request &request) const;
    void setTimeouts(const Timeouts &timeouts) { m_timeouts = timeouts; }
    const Timeouts &timeouts() const { return m_timeouts; }

    Admission admit(const RequestFramer::Head &head) const;
    void logRefusal(const QByteArray &method, const QByteArray &path, int status) const;

    // The TCP connection under an accepted WebSocket (for holding back a fast sender), or
    // null when it cannot be told.
    QAbstractSocket *transportOf(const QWebSocket *socket) const;

    // Called for each accepted WebSocket connection; the callee owns the socket.
    std::function<void(QWebSocket *)> onWebSocket;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    static void write(QHttpServerResponder &responder, const Reply &reply, QTcpSocket *socket);
    QCoro::Task<> runAsync(const Router::AsyncHandler *handler, Request request, QHttpServerResponder responder,
                           QPointer<QTcpSocket> socket);
    void log(const Request &request, int status) const;

    Router m_router;
    AllowedHosts m_hosts;
    Authenticator m_authenticate;
    Timeouts m_timeouts;
    qint64 m_maxBodyBytes = 2 * 1024 * 1024;
    qint64 m_maxUploadBytes = 20 * 1024 * 1024;
    bool m_logRequests = true;
};

} // namespace quillory::backend
