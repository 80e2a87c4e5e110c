#pragma once

// A stand-in backend for tests: a real HTTP server on 127.0.0.1 with an ephemeral port that
// records every request and answers as the test scripts it.

#include "core/config/app_config.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QList>
#include <QMetaEnum>
#include <QTcpServer>
#include <QUrl>

#include <functional>

namespace quillory::testing {

struct RecordedRequest {
    QByteArray method;
    // Path and query as sent, percent-encoding kept.
    QString target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
};

struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    // Never answer: the connection stays open until the client gives up.
    bool silent = false;

    static ScriptedReply json(const QByteArray &body, int status = 200) { return {status, body}; }
};

class ScriptedBackend : public QAbstractHttpServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    explicit ScriptedBackend(Handler handler = {}) : m_handler(std::move(handler))
    {
        m_port = listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const QList<RecordedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // A loopback port on which nothing listens.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        RecordedRequest recorded;
        const char *method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()));
        recorded.method = QByteArray(method ? method : "?").toUpper();
        const QUrl url = request.url();
        recorded.target = url.path(QUrl::FullyEncoded);
        if (url.hasQuery())
            recorded.target += u'?' + url.query(QUrl::FullyEncoded);
        recorded.headers = request.headers();
        recorded.body = request.body();
        m_requests.append(recorded);

        const ScriptedReply reply = m_handler ? m_handler(recorded) : ScriptedReply::json("{}");
        if (reply.silent)
            return true;
        auto responder = makeResponder(request, socket);
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        if (!reply.contentType.isEmpty())
            responder.writeHeader("Content-Type", reply.contentType);
        for (const auto &h : reply.headers)
            responder.writeHeader(h.first, h.second);
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder.writeBody(reply.body);
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override { }

private:
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    quint16 m_port = 0;
};

// The configuration of a client of the backend at `baseUrl`.
inline AppConfig configFor(const QString &baseUrl)
{
    return AppConfig{baseUrl, QStringLiteral("quillory-desktop")};
}

// The message of an operation that could not reach the backend at `baseUrl` (naming the
// platform's start script).
inline QString unreachable(const QString &baseUrl)
{
#ifdef Q_OS_WIN
    const QString script = QStringLiteral("scripts/dev-backend.ps1");
#else
    const QString script = QStringLiteral("scripts/dev-backend.sh");
#endif
    return QStringLiteral("Cannot reach the Quillory backend at ") + baseUrl + QStringLiteral(". Start it with ")
        + script + QLatin1Char('.');
}

} // namespace quillory::testing
