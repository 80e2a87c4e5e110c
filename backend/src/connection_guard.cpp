#include "connection_guard.h"

#include "http_server.h"

#include <QTcpSocket>

#include <algorithm>

namespace quillory::backend {

using namespace std::chrono_literals;

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

// A refused connection that does not take its answer is dropped after this long.
constexpr auto kCloseTimeout = 5s;

} // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket *socket, HttpServer *server)
    : QObject(socket), m_socket(socket), m_server(server)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionGuard::onTimeout);
    m_reading = connect(m_socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
    // A new connection has as long for its first head as any request.
    startTimer(Wait::head, m_server->timeouts().head);
}

void ConnectionGuard::replied(QTcpSocket *socket)
{
    if (!socket)
        return;
    if (auto *guard = socket->findChild<ConnectionGuard *>(QString(), Qt::FindDirectChildrenOnly))
        guard->onReplied();
}

void ConnectionGuard::onReplied()
{
    if (m_awaitingReplies > 0)
        --m_awaitingReplies;
    updateTimer();
}

void ConnectionGuard::onReadyRead()
{
    if (m_mode == Mode::upgraded)
        return;
    if (m_mode == Mode::closing) {
        m_socket->readAll();
        return;
    }
    const bool wasDraining = m_mode == Mode::draining;
    // The middle of a body is only counted, not copied: a large upload passes through
    // here once, in the server's reading.
    const qint64 available = m_socket->bytesAvailable();
    if (!wasDraining && m_framer.inLengthBody() && available < m_framer.bodyRemaining()) {
        m_framer.count(available);
        if (m_framer.bodyBytes() > m_bodyLimit)
            process({}); // refuses it, as a body seen whole would be
        else
            updateTimer();
        return;
    }
    // Peeking leaves the bytes to the server, which reads them next; a refused body is
    // read here and dropped.
    const QByteArray data = wasDraining ? m_socket->readAll() : m_socket->peek(m_socket->bytesAvailable());
    process(data);
    if (!wasDraining && m_mode != Mode::watching && m_mode != Mode::upgraded) {
        // Refused: the server reads this connection no more; what it started and what just
        // came are dropped.
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_socket->readAll();
    }
}

void ConnectionGuard::process(QByteArrayView data)
{
    while (m_mode == Mode::watching || m_mode == Mode::draining) {
        qsizetype used = 0;
        const RequestFramer::Step step = m_framer.next(data, used);
        data = data.sliced(used);
        if (m_mode == Mode::draining)
            m_drained += used;
        switch (step) {
        case RequestFramer::Step::needMore:
            if (m_mode == Mode::draining && m_drained > kMaxDrainBytes)
                closeAfterWriting();
            else
                updateTimer();
            return;
        case RequestFramer::Step::head:
            m_seenHead = true;
            m_bodyClock.start();
            if (m_mode == Mode::watching)
                admit();
            break;
        case RequestFramer::Step::body:
            if (m_mode == Mode::watching && m_framer.bodyBytes() > m_bodyLimit)
                refuse(Reply::error(413, QStringLiteral("payload_too_large"),
                                    QStringLiteral("The request body is larger than %1 bytes.").arg(m_bodyLimit)),
                       true);
            else if (m_mode == Mode::draining && m_drained > kMaxDrainBytes)
                closeAfterWriting();
            break;
        case RequestFramer::Step::end:
            if (m_mode == Mode::draining) {
                closeAfterWriting();
                return;
            }
            ++m_awaitingReplies;
            // Should the server drop the request without an answer (its own parser refused
            // it and let go of the connection), nothing would ever close the connection.
            QTimer::singleShot(0, this, [this] {
                if (m_mode == Mode::watching && !m_reading)
                    m_socket->abort();
            });
            break;
        case RequestFramer::Step::upgraded:
            // A WebSocket from now on: the server hands the connection over and stops every
            // reader of it, this one too. Should it go on reading it as HTTP instead, these
            // bytes would no longer be watched: the connection goes.
            m_mode = Mode::upgraded;
            m_timer.stop();
            m_wait = Wait::none;
            QTimer::singleShot(0, this, [this] {
                if (m_reading)
                    m_socket->abort();
            });
            return;
        case RequestFramer::Step::failed:
            if (m_mode == Mode::draining) {
                closeAfterWriting();
                return;
            }
            refuse(Reply::error(m_framer.failureStatus(),
                                m_framer.failureStatus() == 431 ? QStringLiteral("headers_too_large")
                                                                : QStringLiteral("invalid_request"),
                                m_framer.failureMessage()),
                   false);
            return;
        }
    }
}

void ConnectionGuard::admit()
{
    if (!m_server) {
        closeAfterWriting();
        return;
    }
    const HttpServer::Admission admission = m_server->admit(m_framer.head());
    if (admission.refusal) {
        refuse(*admission.refusal, true);
        return;
    }
    m_bodyLimit = admission.bodyLimit;
}

void ConnectionGuard::refuse(const Reply &reply, bool drainBody)
{
    if (m_server)
        m_server->logRefusal(m_framer.head().method, m_framer.head().path(), reply.status);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
        + "\r\nContent-Type: " + reply.contentType + "\r\nContent-Length: " + QByteArray::number(reply.body.size());
    for (const auto &header : reply.headers)
        response += "\r\n" + header.first + ": " + header.second;
    response += "\r\nConnection: close\r\n\r\n" + reply.body;
    m_socket->write(response);

    // The server reads this connection no more: every other reader of it goes.
    QObject::disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
    m_reading = connect(m_socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);

    // A client still sending its body sees the answer only after it has sent all of it:
    // the rest of a refused body is read and dropped, up to kMaxDrainBytes.
    if (drainBody && m_framer.head().hasBody() && m_framer.bodyRemaining() != 0) {
        m_mode = Mode::draining;
        m_drained = 0;
        startTimer(Wait::drain, m_server ? m_server->timeouts().body : 30000ms);
    } else {
        closeAfterWriting();
    }
}

void ConnectionGuard::closeAfterWriting()
{
    m_mode = Mode::closing;
    startTimer(Wait::close, std::chrono::duration_cast<std::chrono::milliseconds>(kCloseTimeout));
    m_socket->disconnectFromHost();
}

void ConnectionGuard::startTimer(Wait wait, std::chrono::milliseconds interval)
{
    m_wait = wait;
    m_timer.start(interval);
}

void ConnectionGuard::updateTimer()
{
    if (m_mode != Mode::watching || !m_server)
        return;
    const HttpServer::Timeouts &timeouts = m_server->timeouts();
    if (m_framer.readingHead()) {
        // The whole head within the limit, however slowly it trickles in.
        if (m_wait != Wait::head)
            startTimer(Wait::head, timeouts.head);
    } else if (!m_framer.betweenRequests()) {
        // A body: the limit is on each pause, on its average rate and on all of it.
        const qint64 elapsed = m_bodyClock.elapsed();
        const qint64 rate = qMax<qint64>(1, timeouts.bodyMinRate);
        const qint64 untilTooSlow =
            timeouts.bodyGrace.count() + m_framer.bodyBytes() * 1000 / rate - elapsed;
        const qint64 untilTooLong = timeouts.bodyTotal.count() - elapsed;
        const qint64 wait = qMax<qint64>(0, std::min({qint64(timeouts.body.count()), untilTooSlow, untilTooLong}));
        startTimer(Wait::body, std::chrono::milliseconds(wait));
    } else if (m_awaitingReplies > 0) {
        // The server is working on a request (a language model may take minutes).
        m_timer.stop();
        m_wait = Wait::none;
    } else if (!m_seenHead) {
        if (m_wait != Wait::head)
            startTimer(Wait::head, timeouts.head);
    } else if (m_wait != Wait::idle) {
        startTimer(Wait::idle, timeouts.idle);
    }
}

void ConnectionGuard::onTimeout()
{
    switch (m_wait) {
    case Wait::head:
        if (!m_seenHead && m_framer.betweenRequests()) {
            // Not a byte of a request: nothing to answer.
            closeAfterWriting();
            break;
        }
        [[fallthrough]];
    case Wait::body:
        refuse(
            Reply::error(408, QStringLiteral("request_timeout"), QStringLiteral("The request did not arrive in time.")),
            false);
        break;
    case Wait::idle:
    case Wait::drain:
        closeAfterWriting();
        break;
    case Wait::close:
        m_socket->abort();
        break;
    case Wait::none:
        break;
    }
}

} // namespace quillory::backend
