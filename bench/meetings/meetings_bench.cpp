// The meeting recorder under load, over the host's audio channels and a loopback backend:
//  - memory of a 60-minute recording with the local copy on (and off, for comparison): peak
//    RSS at 60 minutes as a ratio to the peak at 1 minute, each run in a fresh process;
//  - PCM chunk to socket latency (the host emits a chunk, the backend receives the frame)
//    beside a bare QWebSocket sending the same chunk to the same server, in the same run.
// Run by hand: bin/meetings_bench [runs]
#include "core/api/api_provider.h"
#include "core/core_providers.h"
#include "features/meeting_notetaker/audio_capture.h"
#include "features/meeting_notetaker/meeting_providers.h"
#include "features/meeting_notetaker/meeting_recorder.h"

#include "quillory/channels/event_channel.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/qt_event_loop.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace quillory;
namespace ch = quillory::channels;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kChunkBytes = 3200; // 100 ms of audio
// 60 s / 100 ms. A recorded minute is thus 600 * 3200 = 1,920,000 bytes, and an hour 115,200,000.
constexpr int kChunksPerMinute = 600;
// About 82 chunks, or 8 s of audio. Chunks are emitted faster than real time; without a bound the
// backlog would grow and the peak memory would measure the queue instead of the recorder.
constexpr qint64 kInFlightLimit = 256 * 1024;

// The backend's meeting endpoints and live stream, reduced to what a recording needs. Counts
// the PCM it receives and when the last frame arrived.
class BenchBackend : public QAbstractHttpServer {
public:
    BenchBackend()
    {
        // Port 0 lets the system choose a free port, so several processes can run their own
        // backend.
        m_port = listen(QHostAddress::LocalHost, 0);
        connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
            // Takes every pending connection, as one signal may find more than one waiting.
            // release() hands the socket to _accept(), which gives it a parent.
            while (hasPendingWebSocketConnections())
                _accept(nextPendingWebSocketConnection().release());
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    qint64 receivedBytes = 0;
    qint64 frames = 0;
    Clock::time_point lastArrival;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        const QString path = request.url().path();
        if (!request.value("upgrade").isEmpty())
            return true; // a WebSocket upgrade: the stream takes the connection
        QByteArray body = "[]";
        // Creating a meeting returns the id "bench", which the next branch then recognises in the
        // path. Other requests get an empty list.
        if (request.method() == QHttpServerRequest::Method::Post && path == u"/api/v1/meetings")
            body = R"({"id":"bench","status":"draft"})";
        else if (path == u"/api/v1/meetings/bench")
            body = R"({"id":"bench","status":"completed"})";
        auto responder = makeResponder(request, socket);
        responder.write(body, "application/json");
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override { }

private:
    void _accept(QWebSocket *socket)
    {
        // The backend now owns the socket and frees it at the latest when it is destroyed itself.
        socket->setParent(this);
        // The counters are shared by all connections: a frame from the recorder and one from the
        // bare socket look alike here, so a caller that times frames must have just one on its
        // way.
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &frame) {
            receivedBytes += frame.size();
            ++frames;
            lastArrival = Clock::now();
        });
        // Ends the stream from the server's side: any text holding "stop" in quotes gets the final
        // status and the completion message before the close.
        connect(socket, &QWebSocket::textMessageReceived, this, [socket](const QString &text) {
            if (text.contains(QLatin1String("\"stop\""))) {
                socket->sendTextMessage(QStringLiteral(R"({"type":"status","status":"completed"})"));
                socket->sendTextMessage(QStringLiteral(R"({"type":"complete"})"));
                socket->close();
            }
        });
        socket->sendTextMessage(QStringLiteral(R"({"type":"status","status":"recording"})"));
    }

    quint16 m_port = 0;
};

// The host program's audio side: answers every method and streams what the bench emits.
struct Host {
    Host()
    {
        methods.setMethodCallHandler([](const ch::MethodCall &call, ch::MethodResult result) {
            result.success(call.method == "level" ? ch::Value(std::int32_t(20)) : ch::Value(true));
        });
        // `sink` is set only while the app listens. A Session checks it after starting to make
        // sure that chunks have somewhere to go.
        pcm.setStreamHandler({
            .onListen = [this](const ch::Value &, std::shared_ptr<ch::EventSink> s) { sink = std::move(s); },
            .onCancel = [this](const ch::Value &) { sink.reset(); },
        });
    }
    // The order matters: the messenger posts through `context` and the channels use the messenger,
    // so each is declared after what it needs and destroyed before it.
    QObject context;
    ch::InProcessMessenger messenger{ch::postOnEventLoop(&context)};
    ch::MethodChannel methods{messenger.hostSide(), "quillory/audio"};
    ch::EventChannel pcm{messenger.hostSide(), "quillory/audio_pcm"};
    std::shared_ptr<ch::EventSink> sink;
};

// A recorder recording into the bench backend over the host's channels.
struct Session {
    // The overrides are installed before the recorder is first read, so that it is built with the
    // bench's address and channels. Any failure to start ends the process, since later waits for
    // frames would never return.
    explicit Session(bool keepAudio)
    {
        const QString url = backend.baseUrl();
        registry.overrideWith<AppConfig>(appConfigProvider, [url](ServiceRegistry &) {
            return std::make_shared<AppConfig>(AppConfig{url, QStringLiteral("quillory-desktop")});
        });
        ch::BinaryMessenger &appSide = host.messenger.appSide();
        registry.overrideWith<AudioCapture>(audioCaptureProvider, [&appSide](ServiceRegistry &) {
            return std::static_pointer_cast<AudioCapture>(std::make_shared<ChannelAudioCapture>(appSide));
        });
        RecordingRequest request;
        request.consent = true;
        request.keepAudio = keepAudio;
        // Runs the event loop until the coroutine finishes; the backend lives on this same thread
        // and can answer only while the loop turns.
        QCoro::waitFor(recorder().startRecording(request));
        if (!recorder().state().recording || !host.sink)
            qFatal("the recording did not start: %s", qPrintable(recorder().state().message));
    }
    // Disposes of the services while the host and the backend they use still exist.
    ~Session() { registry.disposeAll(); }

    MeetingRecorder &recorder() { return registry.read(meetingRecorderProvider); }

    // One chunk from the host; waits while more than the limit is still on its way.
    void emitChunk(const ch::Value &chunk, qint64 &sent)
    {
        host.sink->success(chunk);
        sent += qint64(kChunkBytes);
        // For the first 81 chunks (259,200 bytes) the right side is negative and nothing waits;
        // after the 82nd, 262,400 - 262,144 = 256 bytes must have arrived. The loop sleeps between
        // events and relies on the recorder passing on every byte, as `sent` counts what was
        // emitted.
        while (backend.receivedBytes < sent - kInFlightLimit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // `registry` comes last so that it is destroyed first: its audio capture holds a reference
    // into `host`.
    BenchBackend backend;
    Host host;
    ServiceRegistry registry;
};

// Fixed, non-silent content: byte i is i * 7 modulo 256, so byte 37 is 259 - 256 = 3. The pattern
// repeats every 256 bytes.
ch::Value patternChunk()
{
    ch::Bytes bytes(kChunkBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    return ch::Value(std::move(bytes));
}

// Peak resident memory of this process in kB.
long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Child: records `minutes` of audio and prints the peak RSS after the first and the last minute.
int recordChild(int minutes, bool keepAudio)
{
    QTemporaryDir home;
    // Set before the session exists, so that files placed under the home directory land in the
    // temporary one. `home` is declared before `session` and so outlives it.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    Session session(keepAudio);
    const ch::Value chunk = patternChunk();
    qint64 sent = 0;
    long first = 0;
    for (int minute = 1; minute <= minutes; ++minute) {
        for (int i = 0; i < kChunksPerMinute; ++i)
            session.emitChunk(chunk, sent);
        if (minute == 1)
            first = peakRssKb();
    }
    // Lets the last chunks reach the backend, so the final peak covers the whole recording.
    while (session.backend.receivedBytes < sent)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Read before stopping, which keeps the memory used to finish the recording out of the ratio.
    const long last = peakRssKb();
    QCoro::waitFor(session.recorder().stopRecording());
    // Whether the local copy was saved is known only from the wording of the state's message; if
    // that text changes, the parent rejects the runs with the copy on.
    const bool kept = session.recorder().state().message.startsWith(QLatin1String("Local audio saved to "));
    std::printf("%ld %ld %lld %d\n", first, last, static_cast<long long>(sent), kept ? 1 : 0);
    return 0;
}

// Averages the two middle values of an even count: 1, 2, 3, 10 gives 2.5. Needs at least one
// value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `ratios` must not be empty, as the smallest and largest are dereferenced; main() ensures at
// least one run.
void report(const char *name, const std::vector<double> &ratios, const char *what)
{
    std::printf("%-44s ratio %6.3f  (min %.3f, max %.3f, %zu runs)  %s\n", name, median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                ratios.size(), what);
}

void memoryRuns(const QString &self, int runs)
{
    for (const bool keep : {true, false}) {
        std::vector<double> ratios;
        long lastFirst = 0, lastPeak = 0;
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            // Errors of the child show up on this process's stderr, while its stdout stays a pipe
            // for the result line.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(
                self,
                {QStringLiteral("--record"), QStringLiteral("60"), keep ? QStringLiteral("1") : QStringLiteral("0")});
            // Waits without a time limit, as the length of a run depends on the machine.
            if (!child.waitForFinished(-1) || child.exitCode() != 0)
                qFatal("a recording run failed");
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
            // A run asked to keep the audio counts only if the child reports a saved copy;
            // otherwise the memory figure would describe a different kind of recording.
            if (fields.size() != 4 || (keep && fields[3] != "1"))
                qFatal("a recording run reported nothing usable");
            lastFirst = fields[0].toLong();
            lastPeak = fields[1].toLong();
            // For example 52,000 kB after the last minute against 50,000 kB after the first gives
            // 1.04. The target of 1.10 is printed but not enforced.
            ratios.push_back(double(lastPeak) / double(lastFirst));
        }
        const QByteArray what = QStringLiteral("peak RSS 60 min / 1 min (last run %1 / %2 kB; target <= 1.10)")
                                    .arg(lastPeak)
                                    .arg(lastFirst)
                                    .toUtf8();
        report(keep ? "memory, 60 min, local copy on" : "memory, 60 min, local copy off", ratios, what.constData());
    }
}

// Waits for the next frame at the backend; the time it arrived.
Clock::time_point nextArrival(BenchBackend &backend, qint64 framesBefore)
{
    while (backend.frames == framesBefore)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return backend.lastArrival;
}

void latencyRuns(int runs)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    std::vector<double> ratios;
    double recorderUs = 0, bareUs = 0;
    for (int run = 0; run < runs; ++run) {
        // A new session for each run, with the local copy on, so the latency includes what that
        // copy costs the recorder.
        Session session(true);
        QWebSocket bare;
        bare.open(QUrl(QStringLiteral("ws") + session.backend.baseUrl().mid(4) + QStringLiteral("/bare")));
        while (bare.state() != QAbstractSocket::ConnectedState)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const ch::Value chunk = patternChunk();
        const ch::Bytes &bytes = chunk.get<ch::Bytes>();
        // Copied outside the timed part, so the bare socket is charged only for sending.
        const QByteArray raw(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        std::vector<double> viaRecorder, viaBare;
        // The two paths take turns, so a change in the machine's load affects both alike. Each
        // send waits for its frame before the next, which keeps the shared frame counter
        // unambiguous.
        for (int i = 0; i < 400; ++i) {
            qint64 frames = session.backend.frames;
            auto start = Clock::now();
            session.host.sink->success(chunk);
            viaRecorder.push_back(
                std::chrono::duration<double, std::micro>(nextArrival(session.backend, frames) - start).count());

            frames = session.backend.frames;
            start = Clock::now();
            bare.sendBinaryMessage(raw);
            viaBare.push_back(
                std::chrono::duration<double, std::micro>(nextArrival(session.backend, frames) - start).count());
        }
        recorderUs = median(viaRecorder);
        bareUs = median(viaBare);
        // Each run gives one ratio of medians; the absolute times printed at the end come from the
        // last run alone.
        ratios.push_back(recorderUs / bareUs);
        bare.close();
    }
    const QByteArray what = QStringLiteral("median chunk -> frame at the backend, recorder / bare QWebSocket (last run "
                                           "%1 / %2 us)")
                                .arg(recorderUs, 0, 'f', 1)
                                .arg(bareUs, 0, 'f', 1)
                                .toUtf8();
    report("latency, host chunk to socket", ratios, what.constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The mode in which memoryRuns() starts this program again: "--record", the minutes, then "1"
    // to keep the audio. It is checked first, so that a child records and exits without starting
    // runs of its own.
    if (args.size() >= 4 && args[1] == u"--record")
        return recordChild(args[2].toInt(), args[3] == u"1");
    // Three runs by default; zero, a negative number or text that isn't a number becomes one, so
    // the reports have a value to work with.
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
    std::printf("meetings_bench, %d runs\n", runs);
    latencyRuns(runs);
    // The recordings run in child processes, so the memory already used here by the latency runs
    // doesn't enter their peaks.
    memoryRuns(app.applicationFilePath(), runs);
    return 0;
}
