#pragma once

// What the meeting tests share: a scripted audio capture, the backend's meeting endpoints and
// live stream played by the scripted backend (HTTP and a real WebSocket on the same loopback
// port), and a registry with a recorder over them.

#include "core/api/api_client.h"
#include "core/api/api_provider.h"
#include "core/channel_call.h"
#include "core/core_providers.h"
#include "features/meeting_notetaker/meeting_providers.h"
#include "features/meeting_notetaker/meeting_recorder.h"

#include "support/run_task.h"
#include "support/scripted_backend.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <algorithm>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#include <mmsystem.h>
#endif

namespace quillory::testing {

// The host's audio capture as a test plays it: every call is logged, any call can fail or be
// held until the test releases it, and the test hands out the PCM chunks.
class ScriptedCapture : public AudioCapture {
public:
    QStringList calls;
    // method -> the message of the channel error it fails with
    QMap<QString, QString> failures;
    // The host answers "start" with false.
    bool refuseStart = false;
    // Cancelling the PCM subscription throws.
    bool cancelThrows = false;
    int levelValue = 42;
    // Methods that wait until released.
    QSet<QString> held;

    void release(const QString &method) { m_gates[method].complete(true); }
    bool listening() const { return m_chunks.listenerCount() > 0; }
    void emitChunk(const PcmChunk &chunk) { m_chunks.add(chunk); }

    QCoro::Task<QList<AudioDevice>> listDevices() override
    {
        calls << QStringLiteral("listDevices");
        co_return QList<AudioDevice>{};
    }
    QCoro::Task<> start(QString inputId, QString outputId, QString source) override
    {
        const QString arguments = source + u' ' + inputId + u' ' + outputId;
        co_await _call(QStringLiteral("start"), arguments);
        if (refuseStart)
            throw AudioCaptureStateError(ChannelAudioCapture::notStartedMessage);
    }
    QCoro::Task<> pause() override { return _call(QStringLiteral("pause")); }
    QCoro::Task<> resume() override { return _call(QStringLiteral("resume")); }
    QCoro::Task<> stop() override { return _call(QStringLiteral("stop")); }
    QCoro::Task<int> level() override
    {
        co_await _call(QStringLiteral("level"));
        co_return levelValue;
    }
    PcmStream pcm() override
    {
        return PcmStream([this](PcmStream::OnChunk onChunk) {
            calls << QStringLiteral("listen");
            auto inner = std::make_shared<Subscription>(m_chunks.stream().listen(std::move(onChunk)));
            return Subscription([this, inner] {
                calls << QStringLiteral("cancel");
                inner->cancel();
                if (cancelThrows)
                    throw std::runtime_error("the host did not detach");
            });
        });
    }

private:
    QCoro::Task<> _call(QString method, QString arguments = {})
    {
        calls << (arguments.isEmpty() ? method : method + u' ' + arguments);
        if (held.contains(method)) {
            const OneShot<bool> gate = m_gates[method];
            co_await gate.wait(std::chrono::minutes(5));
        }
        if (failures.contains(method))
            throw PlatformException("capture_error", failures.value(method).toStdString(), {});
    }

    StreamController<PcmChunk> m_chunks;
    QMap<QString, OneShot<bool>> m_gates;
};

// The meeting endpoints of the backend: default answers for meeting "m1", replaced per
// request ("GET /api/v1/meetings/m1?user_id=local") where a test says so.
struct MeetingRoutes {
    QMap<QString, ScriptedReply> replies;
    // The status GET /api/v1/meetings/m1 answers with.
    QString meetingStatus = QStringLiteral("completed");

    static QString key(const RecordedRequest &r) { return QString::fromLatin1(r.method) + u' ' + r.target; }

    ScriptedReply operator()(const RecordedRequest &r) const
    {
        if (replies.contains(key(r)))
            return replies.value(key(r));
        const QString path = r.target.section(u'?', 0, 0);
        if (path.endsWith(u"/stream")) // the WebSocket upgrade: the stream answers it
            return ScriptedReply{200, {}, {}, {}, true};
        if (path == u"/api/v1/meetings" && r.method == "POST")
            return ScriptedReply::json(R"({"id":"m1","title":"Weekly sync","status":"draft","keep_audio":false})");
        if (path == u"/api/v1/meetings")
            return ScriptedReply::json("[]");
        if (path == u"/api/v1/meetings/m1" && r.method == "GET")
            return ScriptedReply::json(
                QJsonDocument(QJsonObject{{QStringLiteral("id"), QStringLiteral("m1")},
                                          {QStringLiteral("title"), QStringLiteral("Weekly sync")},
                                          {QStringLiteral("status"), meetingStatus}})
                    .toJson(QJsonDocument::Compact));
        if (path.endsWith(u"/transcript") || path.endsWith(u"/notes") || path.endsWith(u"/outputs"))
            return ScriptedReply::json("[]");
        return ScriptedReply::json("{}");
    }
};

// The backend's live stream, served on the scripted backend's own port: records what the
// recorder sends and answers as the test scripts it.
class ScriptedStream : public QObject {
public:
    // What the stream says as soon as a connection opens (by default that it transcribes).
    QStringList greeting{QStringLiteral(R"({"type":"status","status":"recording"})")};
    // Close each connection right after the greeting.
    bool closeOnOpen = false;
    // Answer "stop" with the final status and "complete", then close.
    bool completeOnStop = true;

    QList<QWebSocket *> sockets;
    QStringList urls;
    QStringList texts;
    QList<QByteArray> frames;
    int disconnects = 0;

    explicit ScriptedStream(ScriptedBackend &backend)
    {
        QObject::connect(&backend, &QAbstractHttpServer::newWebSocketConnection, this, [this, &backend] {
            while (backend.hasPendingWebSocketConnections())
                _accept(backend.nextPendingWebSocketConnection().release());
        });
    }
    ~ScriptedStream() override { qDeleteAll(sockets); }

    QWebSocket *current() const { return sockets.isEmpty() ? nullptr : sockets.last(); }
    void send(const QByteArray &json) { current()->sendTextMessage(QString::fromUtf8(json)); }
    QStringList types() const
    {
        QStringList out;
        for (const QString &t : texts)
            out << QJsonDocument::fromJson(t.toUtf8()).object().value(QLatin1String("type")).toString();
        return out;
    }
    QByteArray audio() const
    {
        QByteArray all;
        for (const QByteArray &f : frames)
            all += f;
        return all;
    }

private:
    void _accept(QWebSocket *socket)
    {
        sockets << socket;
        urls << socket->requestUrl().toString(QUrl::FullyEncoded);
        QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
            texts << text;
            if (completeOnStop && text.contains(QLatin1String("\"stop\""))) {
                socket->sendTextMessage(QStringLiteral(R"({"type":"status","status":"completed"})"));
                socket->sendTextMessage(QStringLiteral(R"({"type":"complete"})"));
                socket->close();
            }
        });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                         [this](const QByteArray &frame) { frames << frame; });
        QObject::connect(socket, &QWebSocket::disconnected, this, [this] { ++disconnects; });
        for (const QString &text : greeting)
            socket->sendTextMessage(text);
        if (closeOnOpen)
            socket->close();
    }
};

// Short waits, so that time limits are reached in milliseconds.
inline MeetingRecorder::Timing shortTiming()
{
    MeetingRecorder::Timing t;
    t.connectLimit = std::chrono::milliseconds(2000);
    t.readyLimit = std::chrono::milliseconds(300);
    t.doneLimit = std::chrono::milliseconds(300);
    t.closeLimit = std::chrono::milliseconds(500);
    t.statusRetry = std::chrono::milliseconds(5);
    t.clockPeriod = std::chrono::milliseconds(20);
    t.keepalivePeriod = std::chrono::milliseconds(40);
    return t;
}

// Points the registry's backend client, configuration and audio capture at the test's.
inline void useTestServices(ServiceRegistry &registry, const QString &baseUrl, std::shared_ptr<AudioCapture> capture)
{
    registry.overrideWith<AppConfig>(
        appConfigProvider, [baseUrl](ServiceRegistry &) { return std::make_shared<AppConfig>(configFor(baseUrl)); });
    registry.overrideWithValue<AudioCapture>(audioCaptureProvider, std::move(capture));
}

// Makes `path` the user's home for this process: HOME and the XDG configuration folder, and on
// Windows USERPROFILE, which the local copies follow there.
inline void useHomeFolder(const QString &path)
{
    qputenv("HOME", path.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (path + QStringLiteral("/.config")).toLocal8Bit());
#ifdef Q_OS_WIN
    qputenv("USERPROFILE", QDir::toNativeSeparators(path).toLocal8Bit());
#endif
}

// The same home for a child process.
inline void useHomeFolder(QProcessEnvironment &env, const QString &path)
{
    env.insert(QStringLiteral("HOME"), path);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path + QStringLiteral("/.config"));
#ifdef Q_OS_WIN
    env.insert(QStringLiteral("USERPROFILE"), QDir::toNativeSeparators(path));
#endif
}

// A recorder in a registry of its own, over the scripted backend, stream and capture, with
// the user's documents folder in a temporary home.
class MeetingRig {
public:
    MeetingRig()
    {
        useHomeFolder(home.path());
        backend.setHandler([this](const RecordedRequest &r) { return routes(r); });
        useTestServices(registry, backend.baseUrl(), capture);
    }
    ~MeetingRig() { registry.disposeAll(); }

    // Created on first use, with short waits; its first list request is answered (and then
    // forgotten) before it returns.
    MeetingRecorder &recorder()
    {
        if (!registry.exists(meetingRecorderProvider)) {
            auto &r = registry.read(meetingRecorderProvider);
            r.setTiming(shortTiming());
            QSignalSpy listed(&r, &StateNotifier::changed);
            if (!listed.wait(5000))
                qWarning("The recorder did not list the meetings.");
            backend.clearRequests();
        }
        return registry.read(meetingRecorderProvider);
    }

    // Starts a recording of meeting "m1" and waits until it runs.
    void startRecording(RecordingRequest request = {})
    {
        request.consent = true;
        runTask(recorder().startRecording(std::move(request)));
    }

    // The targets of the requests sent so far with this method.
    QStringList targets(const QByteArray &method) const
    {
        QStringList out;
        for (const RecordedRequest &r : backend.requests()) {
            if (r.method == method)
                out << r.target;
        }
        return out;
    }

    QTemporaryDir home;
    ScriptedBackend backend;
    ScriptedStream stream{backend};
    MeetingRoutes routes;
    std::shared_ptr<ScriptedCapture> capture = std::make_shared<ScriptedCapture>();
    ServiceRegistry registry;
};

// Bytes 0, 1, 2, ... (mod 251) starting at `offset`: a pattern a reader can check.
inline PcmChunk patternChunk(std::size_t size, std::size_t offset = 0)
{
    PcmChunk chunk(size);
    for (std::size_t i = 0; i < size; ++i)
        chunk[i] = static_cast<std::uint8_t>((offset + i) % 251);
    return chunk;
}

// Reads a WAV file with a reader of its own: "<channels> <bytes per sample> <rate> <frames>"
// followed by a line with the hex of the first 16 data bytes; empty when it is no WAV file.
// Python's wave module, or on Windows the system's multimedia file reader (winmm), which finds
// the chunks itself.
#ifdef Q_OS_WIN
inline QString readWavIndependently(const QString &path)
{
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HMMIO file = mmioOpenW(name.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!file)
        return {};
    QString result;
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMCKINFO chunk{};
    PCMWAVEFORMAT format{};
    if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR) {
        chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
        if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR
            && mmioRead(file, reinterpret_cast<HPSTR>(&format), sizeof format) == LONG(sizeof format)
            && format.wf.wFormatTag == WAVE_FORMAT_PCM && format.wf.nBlockAlign > 0
            && mmioAscend(file, &chunk, 0) == MMSYSERR_NOERROR) {
            chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
            if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
                char head[16];
                const LONG read = mmioRead(file, head, LONG(std::min<DWORD>(sizeof head, chunk.cksize)));
                result = QStringLiteral("%1 %2 %3 %4\n%5")
                             .arg(format.wf.nChannels)
                             .arg(format.wBitsPerSample / 8)
                             .arg(format.wf.nSamplesPerSec)
                             .arg(chunk.cksize / format.wf.nBlockAlign)
                             .arg(QString::fromLatin1(QByteArray(head, std::max<LONG>(read, 0)).toHex()));
            }
        }
    }
    mmioClose(file, 0);
    return result;
}
#else
inline QString readWavIndependently(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, wave\n"
                                 "w = wave.open(sys.argv[1], 'rb')\n"
                                 "frames = w.readframes(w.getnframes())\n"
                                 "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
                                 "print(frames[:16].hex())\n"),
                  path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}
#endif

} // namespace quillory::testing
