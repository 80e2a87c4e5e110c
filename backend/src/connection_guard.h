#pragma once

#include "http_message.h"
#include "request_framer.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

namespace quillory::backend {

class HttpServer;

// Watches one connection of the HTTP server, ahead of the server's own reading: each
// request head is admitted or refused (Host, Origin, content type, declared size) before
// any of its body is read, a body is counted as it arrives and refused when it grows past
// its limit, and a connection that stalls in a head, in a body or between requests is
// closed. A refusal is answered here, with "Connection: close"; the rest of the refused
// body is read and dropped (within limits) so that the client sees the answer.
//
// Lives as a child of its socket. It sees the bytes first (its readyRead connection is
// made before the server's) and only peeks at them, so the server reads them unchanged.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    ConnectionGuard(QTcpSocket *socket, HttpServer *server);

    // The server has written its answer to a request on this socket.
    static void replied(QTcpSocket *socket);

    // At most this much of a refused body is read and dropped before the connection closes.
    static constexpr qint64 kMaxDrainBytes = 64 * 1024 * 1024;

private:
    enum class Mode { watching, draining, upgraded, closing };
    enum class Wait { none, head, body, idle, drain, close };

    void onReadyRead();
    void process(QByteArrayView data);
    void admit();
    void refuse(const Reply &reply, bool drainBody);
    void closeAfterWriting();
    void updateTimer();
    void startTimer(Wait wait, std::chrono::milliseconds interval);
    void onTimeout();
    void onReplied();

    QTcpSocket *m_socket;
    QPointer<HttpServer> m_server;
    RequestFramer m_framer;
    QMetaObject::Connection m_reading;
    QTimer m_timer;
    QElapsedTimer m_bodyClock; // since the current body began
    Mode m_mode = Mode::watching;
    Wait m_wait = Wait::none;
    qint64 m_bodyLimit = 0;
    qint64 m_drained = 0;
    int m_awaitingReplies = 0;
    bool m_seenHead = false;
};

} // namespace quillory::backend
