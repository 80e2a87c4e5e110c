#pragma once

#include <QCoro/QCoroTask>

#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <optional>

namespace quillory::backend {

// An OpenAI-compatible server running on this computer and the model it serves.
struct LocalModelServer {
    QString name; // "Ollama", "llama.cpp server" or "OpenAI-compatible server"
    QString baseUrl; // up to and including /v1
    QString model; // the first one the server lists

    bool operator==(const LocalModelServer &) const = default;
};

// Looks for a language model that is already running on this computer: GET /v1/models on
// 127.0.0.1 at each probe port (Ollama's 11434 and llama.cpp's server's 8080 unless
// QUILLORY_LLM_PROBE_PORTS says otherwise). All ports are asked at once with a short
// time-out; the first port of the list that lists a model wins. Nothing but loopback is
// ever asked.
class LocalModelDiscovery : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 800;
    // A model list is a few kilobytes; a larger answer is not a model server's.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    explicit LocalModelDiscovery(QList<quint16> ports, int timeoutMs = kDefaultTimeoutMs, QObject *parent = nullptr);

    // QUILLORY_LLM_PROBE_PORTS: empty means the default ports, "none" or "off" none at all,
    // else ports separated by commas or blanks. Anything that is not a port is left out.
    static QList<quint16> parsePorts(const QString &setting);
    static QList<quint16> defaultPorts() { return {11434, 8080}; }

    const QList<quint16> &ports() const { return m_ports; }
    // What the last probe found; none before the first one ends.
    const std::optional<LocalModelServer> &found() const { return m_found; }
    bool hasProbed() const { return m_probed; }

    // Asks every port again. A probe that is already running is awaited instead of a
    // second one being started; a probe that ended less than `freshForMs` ago is reused.
    QCoro::Task<std::optional<LocalModelServer>> probe(int freshForMs = 0);

    // How to read a model list: the first model's id, or none when the answer is not a list
    // of models. The server is named from the list ("owned_by") and its port.
    static std::optional<LocalModelServer> readModelList(const QByteArray &payload, quint16 port);

signals:
    void probeFinished();

private:
    QCoro::Task<std::optional<LocalModelServer>> _probeAll();

    QList<quint16> m_ports;
    int m_timeoutMs;
    QNetworkAccessManager m_network;
    std::optional<LocalModelServer> m_found;
    bool m_probed = false;
    bool m_probing = false;
    QElapsedTimer m_sinceProbe;
};

} // namespace quillory::backend
