/*
 * Finds a model server on loopback by asking each configured port for its model list. probe() is
 * the entry point: it joins a running probe, reuses a recent result or starts _probeAll(), which
 * sends the requests together and passes successful answers to readModelList(). The result is kept
 * in m_found, and probeFinished wakes callers that joined. Both coroutines suspend, so the object
 * may be destroyed while they wait.
 */
#include "local_model_discovery.h"

#include "logging.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace quillory::backend {

LocalModelDiscovery::LocalModelDiscovery(QList<quint16> ports, int timeoutMs, QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_timeoutMs(timeoutMs)
{
    // A model server on loopback is never reached through a proxy.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

QList<quint16> LocalModelDiscovery::parsePorts(const QString &setting)
{
    const QString text = setting.trimmed().toLower();
    if (text.isEmpty())
        return defaultPorts();
    if (text == QLatin1String("none") || text == QLatin1String("off"))
        return {};
    QList<quint16> ports;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint port = part.toUInt(&ok);
        // Bad and repeated entries are dropped and the order is kept: "8080, x 70000 11434 8080"
        // gives {8080, 11434}. A setting with no valid port at all gives an empty list, not the
        // defaults.
        if (ok && port > 0 && port <= 65535 && !ports.contains(quint16(port)))
            ports.append(quint16(port));
    }
    return ports;
}

std::optional<LocalModelServer> LocalModelDiscovery::readModelList(const QByteArray &payload, quint16 port)
{
    // Malformed JSON needs no check of its own: it yields an empty object, whose "data" is
    // undefined and therefore not an array.
    const QJsonValue data = QJsonDocument::fromJson(payload).object().value(QStringLiteral("data"));
    if (!data.isArray())
        return std::nullopt;
    for (const QJsonValue &entry : data.toArray()) {
        const QJsonObject model = entry.toObject();
        const QString id = model.value(QStringLiteral("id")).toString().trimmed();
        if (id.isEmpty())
            continue;
        LocalModelServer server;
        server.baseUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
        server.model = id;
        // The list's own statement outranks the port, so a llama.cpp server on 11434 is not
        // reported as Ollama.
        if (model.value(QStringLiteral("owned_by")).toString() == QLatin1String("llamacpp"))
            server.name = QStringLiteral("llama.cpp server");
        else if (port == 11434)
            server.name = QStringLiteral("Ollama");
        else if (port == 8080)
            server.name = QStringLiteral("llama.cpp server");
        else
            server.name = QStringLiteral("OpenAI-compatible server");
        return server;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<LocalModelServer>> LocalModelDiscovery::probe(int freshForMs)
{
    // Tells after each wait whether this object still exists; members may be touched only if it
    // does.
    QPointer self(this);
    if (m_probing) {
        co_await qCoro(this, &LocalModelDiscovery::probeFinished);
        std::optional<LocalModelServer> known = self ? self->m_found : std::nullopt;
        co_return known;
    }
    // Returned as copies: QCoro moves from an lvalue given to co_return, even a member.
    if (m_probed && freshForMs > 0 && m_sinceProbe.isValid() && m_sinceProbe.elapsed() < freshForMs) {
        std::optional<LocalModelServer> known = m_found;
        co_return known;
    }
    // Set before the first suspension, so that a call arriving during the wait joins this probe.
    m_probing = true;
    auto pending = _probeAll();
    std::optional<LocalModelServer> found = co_await std::move(pending);
    if (!self)
        co_return found;
    // Logs only changes, so repeated probes with the same outcome stay silent.
    if (found != m_found) {
        if (found)
            qCInfo(lcLlm).noquote() << "Using" << found->model << "from the" << found->name << "at" << found->baseUrl;
        else if (m_found)
            qCInfo(lcLlm).noquote() << "The local model server at" << m_found->baseUrl << "no longer answers";
    }
    // The state must be complete before the signal is emitted, because the waiting callers read
    // m_found when they resume.
    m_found = found;
    m_probed = true;
    m_probing = false;
    m_sinceProbe.start();
    emit probeFinished();
    co_return found;
}

QCoro::Task<std::optional<LocalModelServer>> LocalModelDiscovery::_probeAll()
{
    // Every port is asked at once, so a probe takes one time-out at most.
    const QList<quint16> ports = m_ports;
    // Awaiting one reply lets the event loop run, and a later reply may be deleted meanwhile; its
    // pointer then reads null and the loop skips it.
    QList<QPointer<QNetworkReply>> replies;
    for (quint16 port : ports) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/models").arg(port)));
        request.setRawHeader("Accept", "application/json");
        request.setTransferTimeout(m_timeoutMs);
        QNetworkReply *reply = m_network.get(request);
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
            // A declared length over the limit stops the download early; when the length is
            // unknown, total is -1 and the received count decides. An aborted reply carries an
            // error, so its data is never parsed.
            if (received > kMaxAnswerBytes || total > kMaxAnswerBytes)
                reply->abort();
        });
        replies.append(reply);
    }
    std::optional<LocalModelServer> found;
    // Replies are examined in port order, not order of arrival, so a slow first port still beats a
    // fast second one. The loop goes on after a match so that the remaining replies are released
    // too.
    for (qsizetype i = 0; i < replies.size(); ++i) {
        QNetworkReply *reply = replies.at(i);
        if (!reply)
            continue;
        if (reply->isRunning())
            co_await reply;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!found && reply->error() == QNetworkReply::NoError && status == 200)
            found = readModelList(reply->readAll(), ports.at(i));
        reply->deleteLater();
    }
    co_return found;
}

} // namespace quillory::backend
