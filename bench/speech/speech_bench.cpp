// Speech-to-text, each case beside a baseline measured in the same run:
//  1. Real-time factor (CPU seconds per second of audio, model loading included) of the
//     embedded PocketSphinx session beside Debian's pocketsphinx_continuous decoding the same
//     recording (flite's voices reading a few paragraphs, resampled by sox to 16 kHz).
//  2. Ingest rate of the meeting socket of quillory-backend (a separate process, transcribing
//     with PocketSphinx while the audio arrives) beside a bare QWebSocketServer in its own
//     thread that takes the same frames and answers the same "stop": bytes per second from
//     the first frame until the answer to "stop".
#include "pocketsphinx_speech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using namespace quillory::backend;

namespace {

// The script that makeRecording() turns into speech. Its length sets the length of the audio, and
// with eight sentences and four voices each voice speaks two of them per pass.
const char *kText[] = {
    "Good morning everyone and thank you for joining the call today.",
    "The first item on the agenda is the quarterly budget review.",
    "Please send the sales figures to the finance team before Friday.",
    "We decided to move the product launch to the first week of June.",
    "The new office opens next month and everyone will get a desk near the window.",
    "Can the design team share the latest drafts by Thursday afternoon?",
    "We still need two engineers for the mobile project this spring.",
    "Let us meet again next Tuesday at ten in the morning to check the progress.",
};

// Takes a copy, so sorting leaves the caller's order alone; report() pairs values by index and
// relies on that. {3, 1, 2} gives 2, and {4, 1, 3, 2} gives 2.5, the mean of the middle two. Needs
// at least one value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(const char *name, const char *unit, const std::vector<double> &baseline, const std::vector<double> &ours,
            const char *baselineName)
{
    // Each run is divided by the baseline of the same run, and the median is taken over these
    // ratios. It can differ from the ratio of the two printed medians: baseline {1, 2, 3} and ours
    // {3, 2, 6} give ratios {3, 1, 2} with median 2, while the medians give 3 / 2 = 1.5. Both
    // vectors need the same, non-zero length.
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / baseline[i]);
    std::printf("%-28s baseline %10.3f %s  ours %10.3f %s  ratio %6.2f (min %.2f, max %.2f, %zu runs)  baseline: %s\n",
                name, median(baseline), unit, median(ours), unit, median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                ratios.size(), baselineName);
    std::fflush(stdout);
}

// Blocks until the program ends. A program that cannot start, runs past two minutes or exits with
// a non-zero code gives false, and then `out` is left untouched.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// The recording: each sentence spoken by flite's voices in turn, 16-bit mono 16 kHz.
QByteArray makeRecording(const QString &dir)
{
    const QStringList voices{"slt", "awb", "rms", "kal16"};
    QStringList parts;
    int i = 0;
    for (const char *sentence : kText) {
        const QString wav = dir + QStringLiteral("/s%1.wav").arg(i);
        if (!run("flite", {"-voice", voices[i % voices.size()], "-t", QString::fromUtf8(sentence), "-o", wav}))
            qFatal("flite failed (install it with scripts/install-deps.sh)");
        const QString resampled = dir + QStringLiteral("/r%1.wav").arg(i);
        // Brings every voice to the same rate and channel count, which sox needs to join the
        // parts, and adds 0.8 s of silence after each sentence so that they don't run into each
        // other.
        if (!run("sox", {wav, "-r", "16000", "-c", "1", "-b", "16", resampled, "pad", "0", "0.8"}))
            qFatal("sox failed");
        parts.append(resampled);
        ++i;
    }
    // Twice over, for a recording of about a minute and a half.
    const QString all = dir + QStringLiteral("/recording.wav");
    // Given several inputs, sox joins them in order; the last argument is the output. The joined
    // file stays in `dir`, where main() finds it under the same name for pocketsphinx_continuous.
    if (!run("sox", parts + parts + QStringList{all}))
        qFatal("sox failed");
    QByteArray raw;
    // Headerless samples on standard output: two bytes each, low byte first. Without a header the
    // byte count converts directly to seconds, and the decoder receives nothing but sound.
    if (!run("sox", {all, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"}, &raw))
        qFatal("sox failed");
    return raw;
}

double processCpuSeconds()
{
    // This clock adds up all threads of the process, so decoding done on a worker thread would
    // count too. Child processes are not included.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds (user + system) of pocketsphinx_continuous decoding the file.
double continuousCpuSeconds(const QString &wav, QString *heard)
{
    QTemporaryDir dir;
    // These byte arrays own the text that argv and the file action point to, so they have to
    // outlive the spawn call.
    const QByteArray out = (dir.path() + QStringLiteral("/hyp.txt")).toLocal8Bit();
    const QByteArray in = wav.toLocal8Bit();
    const char *argv[] = {"pocketsphinx_continuous", "-infile", in.constData(), "-logfn", "/dev/null", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to a file, not a pipe: nobody reads while wait4() blocks, and a full
    // pipe would stall the decoder for good.
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "pocketsphinx_continuous", &actions, nullptr, const_cast<char **>(argv), environ) != 0)
        qFatal("pocketsphinx_continuous is missing (install pocketsphinx with scripts/install-deps.sh)");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // Reaps the child and returns the resources of exactly this process, which is why it is
    // spawned by hand and not through QProcess, which does its own reaping.
    wait4(pid, &status, 0, &usage);
    QFile hyp(QString::fromLocal8Bit(out));
    if (hyp.open(QIODevice::ReadOnly))
        *heard = QString::fromUtf8(hyp.readAll()).simplified();
    // Whole seconds and microseconds are summed apart: 3 s + 900000 µs user and 0 s + 200000 µs
    // system give 4.1.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one embedded session decoding the recording, from creation to finished().
double sessionCpuSeconds(const QByteArray &pcm, QString *heard)
{
    // Read before the session exists, so that loading the model counts, as it does for the
    // separate process of the baseline.
    const double before = processCpuSeconds();
    PocketSphinxSession session(QStringLiteral("/usr/share/pocketsphinx/model/en-us"), QString(), nullptr);
    QStringList lines;
    QObject::connect(&session, &SpeechSession::transcript,
                     [&](const QString &text, const QString &, qint64, qint64, bool interim) {
                         // Interim texts are dropped; adding them would count the same words more
                         // than once.
                         if (!interim)
                             lines.append(text);
                     });
    QEventLoop loop;
    QObject::connect(&session, &SpeechSession::finished, &loop, &QEventLoop::quit);
    // 3200 bytes are 1600 samples, or 0.1 s. mid() shortens the last piece: 7000 bytes go out as
    // 3200, 3200 and 600.
    for (qsizetype at = 0; at < pcm.size(); at += 3200)
        session.sendAudio(pcm.mid(at, 3200));
    session.finish();
    loop.exec();
    *heard = lines.join(' ');
    return processCpuSeconds() - before;
}

// A bare WebSocket server: takes binary frames and answers each text message with itself.
class EchoServer : public QObject {
public:
    EchoServer() : m_server(QStringLiteral("echo"), QWebSocketServer::NonSecureMode, this)
    {
        // Port 0 lets the system pick a free port, which port() then reports. The constructor must
        // run on the thread that is to serve the sockets, since they belong to the thread that
        // creates them.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *socket = m_server.nextPendingConnection();
            socket->setParent(this);
            connect(socket, &QWebSocket::binaryMessageReceived, socket,
                    [this](const QByteArray &data) { m_bytes += data.size(); });
            // Sending the text back unchanged is what lets the "stop" message itself serve as the
            // answer streamSeconds() waits for.
            connect(socket, &QWebSocket::textMessageReceived, socket,
                    [socket](const QString &m) { socket->sendTextMessage(m); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QWebSocketServer m_server;
    qint64 m_bytes = 0;
};

// Sends the frames and "stop"; seconds until a text message that satisfies done() arrives.
double streamSeconds(const QString &url, const QByteArray &pcm, bool waitForRecording,
                     const std::function<bool(const QJsonObject &)> &done)
{
    QWebSocket socket;
    QEventLoop loop;
    // Without a recording phase this starts out true, so done() is asked about every text message
    // from the beginning.
    bool recording = !waitForRecording;
    bool finished = false;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString &m) {
        const QJsonObject event = QJsonDocument::fromJson(m.toUtf8()).object();
        if (!recording && event.value("status").toString() == QLatin1String("recording")) {
            recording = true;
            loop.quit();
        } else if (recording && done(event)) {
            finished = true;
            loop.quit();
        }
    });
    QObject::connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
    // One timer covers connecting and the wait for "recording": it ends whichever loop is running
    // after 30 s, and the checks below tell a timeout from success.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    socket.open(QUrl(url));
    loop.exec();
    if (socket.state() != QAbstractSocket::ConnectedState)
        qFatal("cannot connect to %s", qPrintable(url));
    // Skipped if the "recording" status already came in while the first loop was running; waiting
    // again would then miss it.
    if (!recording)
        loop.exec();
    if (!recording)
        qFatal("the stream did not start recording");
    // Started only now, so the handshake and the preparation of the recording stay out of the
    // measured time.
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < pcm.size(); at += 3200)
        socket.sendBinaryMessage(pcm.mid(at, 3200));
    socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));
    // The 30 s timer may still fire here and end the loop before the answer has come, so the loop
    // is entered again until done() has matched.
    while (!finished)
        loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    socket.abort();
    return seconds;
}

// A backend process with the default (embedded) engine; the port it listens on.
quint16 startBackend(QProcess &backend, const QString &dataDir)
{
    QFile(dataDir + "/empty.env").open(QIODevice::WriteOnly);
    // Merged, so the "Listening" line is found whichever stream it is printed to.
    backend.setProcessChannelMode(QProcess::MergedChannels);
    // The ingest sends minutes of audio at once to measure decoding: the limit on how much
    // faster than real time a recording may send is lifted for it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLORY_STREAM_MAX_SPEED"), QStringLiteral("100000"));
    backend.setProcessEnvironment(env);
    // With port 0 the real port is known only from the output, which is searched below.
    backend.start(QStringLiteral(QUILLORY_BACKEND_EXE),
                  {"--port", "0", "--data-dir", dataDir + "/data", "--env-file", dataDir + "/empty.env"});
    static const QRegularExpression listening(QStringLiteral("Listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QString output;
    // Output is collected because the line may arrive in pieces. The 15 s limit applies to each
    // wait for new output, not to the whole start.
    while (backend.waitForReadyRead(15000)) {
        output += QString::fromUtf8(backend.readAll());
        const auto match = listening.match(output);
        if (match.hasMatch())
            return quint16(match.captured(1).toUInt());
    }
    qFatal("the backend did not start: %s", qPrintable(output));
}

// Creates a meeting over HTTP and returns its id, which the stream address needs. The local event
// loop turns the asynchronous request into a blocking call.
QString createMeeting(quint16 port)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/meetings?user_id=local").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = network.post(request, R"({"title":"Bench","consent_acknowledged":true})");
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Only schedules the deletion for a later pass of an event loop, so the reply can still be
    // read on the next line.
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object().value("id").toString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least one run, so the medians have a value: "0" or text that isn't a number becomes 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const QByteArray pcm = makeRecording(dir.path());
    const QString wav = dir.path() + QStringLiteral("/recording.wav");
    // 16000 samples of 2 bytes make 32000 bytes per second, so 2880000 bytes are 90 s.
    const double audioSeconds = double(pcm.size()) / 32000.0;
    std::printf("recording: %.1f s of flite speech (slt, awb, rms, kal16), %d runs\n", audioSeconds, runs);

    std::vector<double> baseline, ours;
    QString heardBaseline, heardOurs;
    for (int i = 0; i < runs; ++i) {
        // Baseline and session alternate within each run, so that the two values report() divides
        // were measured close together.
        baseline.push_back(continuousCpuSeconds(wav, &heardBaseline) / audioSeconds);
        ours.push_back(sessionCpuSeconds(pcm, &heardOurs) / audioSeconds);
    }
    report("real-time factor", "cpu s/s", baseline, ours, "pocketsphinx_continuous");
    std::printf("  words heard: pocketsphinx_continuous %lld, ours %lld\n",
                qlonglong(heardBaseline.split(' ', Qt::SkipEmptyParts).size()),
                qlonglong(heardOurs.split(' ', Qt::SkipEmptyParts).size()));

    // Ingest: four times the recording (about six minutes of audio) per run.
    const QByteArray audio = pcm + pcm + pcm + pcm;
    QThread echoThread;
    echoThread.start();
    // The bare server lives on its own thread, as the backend has its own process.
    EchoServer *echo = nullptr;
    QObject echoContext;
    echoContext.moveToThread(&echoThread);
    // Runs the constructor on the echo thread through an object that lives there. The blocking
    // call returns only once `echo` is set, so the loop below can use it.
    QMetaObject::invokeMethod(
        &echoContext, [&] { echo = new EchoServer; }, Qt::BlockingQueuedConnection);
    std::vector<double> bare, stream;
    for (int i = 0; i < runs; ++i) {
        const double echoSeconds =
            streamSeconds(QStringLiteral("ws://127.0.0.1:%1/").arg(echo->port()), audio, false,
                          [](const QJsonObject &e) { return e.value("type").toString() == QLatin1String("stop"); });
        bare.push_back(double(audio.size()) / echoSeconds / 1e6);

        // A fresh process and data directory for each run, so no run starts with the meetings of
        // an earlier one.
        QTemporaryDir backendDir;
        QProcess backend;
        const quint16 port = startBackend(backend, backendDir.path());
        const QString id = createMeeting(port);
        // The clock stops at the "processing" status, the backend's answer to "stop".
        const double backendSeconds = streamSeconds(
            QStringLiteral("ws://127.0.0.1:%1/api/v1/meetings/%2/stream?user_id=local").arg(port).arg(id), audio, true,
            [](const QJsonObject &e) { return e.value("status").toString() == QLatin1String("processing"); });
        stream.push_back(double(audio.size()) / backendSeconds / 1e6);
        backend.terminate();
        // Waits for the exit so that the old backend doesn't take CPU time from the next run.
        backend.waitForFinished(10000);
    }
    // Here a higher ratio is better, unlike the real-time factor above, where a lower one is.
    report("socket ingest", "MB/s", bare, stream, "bare QWebSocketServer");
    std::printf("  (%.1f MB per run: %.0f s of audio)\n", double(audio.size()) / 1e6, double(audio.size()) / 32000.0);
    // The server is deleted on the thread that owns its sockets. This has to come before quit(),
    // because the blocking call needs that thread's event loop to be running.
    QMetaObject::invokeMethod(
        echo, [echo] { delete echo; }, Qt::BlockingQueuedConnection);
    echoThread.quit();
    // A QThread must have finished before it is destroyed at the end of main().
    echoThread.wait();
    return 0;
}
