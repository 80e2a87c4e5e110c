// The PulseAudio capture engine against the desktop session's server: its "Speakers" null
// sink (system audio is its monitor) and its "Microphone" source fed by the "MicFeed" sink.
// Sounds are played with paplay; the test plays the application over the in-process
// messenger, so every call and event goes through the codec. Like the program, the test links
// no libpulse: the service loads it when audio is first used.

#include "audio_host_service.h"

#include "quillory/channels/args.h"
#include "quillory/channels/event_channel.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/method_channel.h"
#include "quillory/channels/qt_event_loop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

using namespace quillory;
using channels::List;
using channels::Map;
using channels::MethodReply;
using channels::Value;
namespace args = channels::args;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 16000;
const char *const kSpeakers = "quillory_speakers";
const char *const kMicFeed = "quillory_mic_feed";

std::vector<std::int16_t> tone(double hz, double amplitude, double seconds)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * kPi * hz * double(i) / kRate));
    return out;
}

bool writeWav(const QString &path, const std::vector<std::int16_t> &samples)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    auto u32 = [](std::uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](std::uint16_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    QByteArray head = "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(kRate) + u32(kRate * 2)
        + u16(2) + u16(16) + "data" + u32(data);
    file.write(head);
    file.write(reinterpret_cast<const char *>(samples.data()), qint64(data));
    return true;
}

// The samples of a 16-bit mono WAV file and its rate.
std::vector<std::int16_t> readWav(const QString &path, int *rate)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    std::vector<std::int16_t> out;
    qsizetype at = 12;
    while (at + 8 <= all.size()) {
        const QByteArray id = all.mid(at, 4);
        std::uint32_t size = 0;
        std::memcpy(&size, all.constData() + at + 4, 4);
        if (id == "fmt ")
            std::memcpy(rate, all.constData() + at + 12, 4);
        if (id == "data") {
            out.resize(std::min<qsizetype>(size, all.size() - at - 8) / 2);
            std::memcpy(out.data(), all.constData() + at + 8, out.size() * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

std::vector<std::int16_t> samplesOf(const channels::Bytes &bytes)
{
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

// Amplitude of the `hz` component of the samples (Goertzel), 0 to 1 of full scale.
double amplitudeAt(const std::vector<std::int16_t> &x, double hz)
{
    const double w = 2 * kPi * hz / kRate;
    double s1 = 0, s2 = 0;
    for (const std::int16_t v : x) {
        const double s = v / 32768.0 + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(x.size());
}

std::size_t firstLoud(const std::vector<std::int16_t> &x, int threshold)
{
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::abs(int(x[i])) > threshold)
            return i;
    }
    return x.size();
}

// The best normalised cross-correlation of the reference within the capture, searched around
// the lag that lines up their onsets.
double bestCorrelation(const std::vector<std::int16_t> &capture, const std::vector<std::int16_t> &reference)
{
    const auto onsetC = static_cast<long>(firstLoud(capture, 300));
    const auto onsetR = static_cast<long>(firstLoud(reference, 300));
    double refEnergy = 0;
    for (const std::int16_t v : reference)
        refEnergy += double(v) * v;
    double best = 0;
    for (long lag = onsetC - onsetR - 1600; lag <= onsetC - onsetR + 1600; ++lag) {
        double dot = 0, energy = 0;
        for (std::size_t n = 0; n < reference.size(); ++n) {
            const long i = lag + long(n);
            if (i < 0 || i >= long(capture.size()))
                continue;
            dot += double(capture[i]) * reference[n];
            energy += double(capture[i]) * capture[i];
        }
        if (energy > 0)
            best = std::max(best, dot / std::sqrt(energy * refEnergy));
    }
    return best;
}

std::string deviceId(const Value &devices, const std::string &kind, const std::string &name)
{
    if (const auto *list = devices.getIf<List>()) {
        for (const Value &d : *list) {
            if (args::stringAt(d, "kind") == kind && args::stringAt(d, "name") == name)
                return args::stringAt(d, "id");
        }
    }
    return {};
}

Value startArgs(const std::string &source, const std::string &inputId = {}, const std::string &outputId = {})
{
    return Value(Map{
        {Value("source"), Value(source)}, {Value("inputId"), Value(inputId)}, {Value("outputId"), Value(outputId)}});
}

// Whether a library whose file name starts with `name` is mapped into this process.
bool mapped(const QByteArray &name)
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.mid(line.lastIndexOf('/') + 1).startsWith(name))
            return true;
    }
    return false;
}

// The audio service's log lines while it lives (the capture threads log too); each still
// reaches the previous handler.
class AudioLog {
public:
    AudioLog()
    {
        {
            std::lock_guard lock(s_mutex);
            s_lines.clear();
        }
        s_previous = qInstallMessageHandler(&AudioLog::record);
    }
    ~AudioLog() { qInstallMessageHandler(s_previous); }
    AudioLog(const AudioLog &) = delete;
    AudioLog &operator=(const AudioLog &) = delete;

    static QStringList lines()
    {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, "quillory.host.audio") == 0) {
            std::lock_guard lock(s_mutex);
            s_lines.append(message);
        }
        s_previous(type, context, message);
    }

    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

class AudioTests : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QObject m_context;
    std::unique_ptr<channels::InProcessMessenger> m_messenger;
    std::unique_ptr<host::AudioHostService> m_service;
    std::unique_ptr<channels::EventStreamListener> m_listener;
    std::vector<channels::Bytes> m_chunks;
    std::vector<std::pair<std::string, std::string>> m_errors;
    std::vector<std::unique_ptr<QProcess>> m_players;
    QElapsedTimer m_clock;
    qint64 m_firstEventAt = -1;

    MethodReply call(const std::string &method, const Value &argument = {})
    {
        channels::MethodChannel channel(m_messenger->appSide(), host::AudioHostService::kChannelName);
        std::optional<MethodReply> reply;
        channel.invokeMethod(method, argument, [&](MethodReply r) { reply = std::move(r); });
        if (!QTest::qWaitFor([&] { return reply.has_value(); }, 10000))
            return MethodReply::error("test_timeout");
        return *reply;
    }
    int level() { return args::toInt(call("level").result, -1); }
    std::vector<std::int16_t> captured(std::size_t fromChunk = 0) const
    {
        std::vector<std::int16_t> all;
        for (std::size_t i = fromChunk; i < m_chunks.size(); ++i) {
            const auto s = samplesOf(m_chunks[i]);
            all.insert(all.end(), s.begin(), s.end());
        }
        return all;
    }
    std::size_t capturedSamples() const
    {
        std::size_t n = 0;
        for (const auto &c : m_chunks)
            n += c.size() / 2;
        return n;
    }
    QString wav(const QString &name, const std::vector<std::int16_t> &samples)
    {
        const QString path = m_dir.filePath(name);
        return writeWav(path, samples) ? path : QString();
    }
    QProcess *play(const QString &file, const char *sink)
    {
        auto player = std::make_unique<QProcess>();
        player->start("paplay", {QStringLiteral("--device=%1").arg(sink), file});
        if (!player->waitForStarted(5000))
            return nullptr;
        m_players.push_back(std::move(player));
        return m_players.back().get();
    }
    // Samples per second while capture runs steadily: a null sink delivers nothing to its
    // monitor until it has played out the long block it renders while idle (up to 2 s).
    double steadyRate()
    {
        const std::size_t from = capturedSamples();
        QElapsedTimer clock;
        clock.start();
        if (!QTest::qWaitFor([&] { return capturedSamples() >= from + kRate; }, 5000))
            return 0;
        return double(capturedSamples() - from) / (clock.elapsed() / 1000.0);
    }
    // pactl's output, or nullopt when it failed.
    static std::optional<QString> pactl(const QStringList &arguments)
    {
        QProcess p;
        p.start("pactl", arguments);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(pactl({"info"}), "no PulseAudio server: run inside scripts/desktop-session.sh");
        // Nothing has used audio yet, so libpulse (and the codecs it depends on) is not loaded.
        QVERIFY2(!mapped("libpulse.so"), "libpulse was loaded before any audio was used");
    }

    void init()
    {
        m_messenger = std::make_unique<channels::InProcessMessenger>(channels::postOnEventLoop(&m_context));
        m_service = std::make_unique<host::AudioHostService>(nullptr, m_messenger->hostSide());
        m_listener = std::make_unique<channels::EventStreamListener>(m_messenger->appSide(),
                                                                     host::AudioHostService::kPcmChannelName);
        m_chunks.clear();
        m_errors.clear();
        m_clock.start();
        m_firstEventAt = -1;
        m_listener->listen({},
                           {.onEvent =
                                [this](const Value &event) {
                                    const auto *bytes = event.getIf<channels::Bytes>();
                                    QVERIFY(bytes && !bytes->empty() && bytes->size() % 2 == 0);
                                    if (m_chunks.empty())
                                        m_firstEventAt = m_clock.elapsed();
                                    m_chunks.push_back(*bytes);
                                },
                            .onError =
                                [this](const MethodReply &error) {
                                    m_errors.emplace_back(error.errorCode, error.errorMessage.value_or(""));
                                }});
    }

    void cleanup()
    {
        for (auto &player : m_players) {
            player->kill();
            player->waitForFinished(5000);
        }
        m_players.clear();
        m_listener.reset();
        m_service.reset();
        m_messenger.reset();
    }

    void listsSourcesThenSinks()
    {
        const MethodReply reply = call("listDevices");
        QVERIFY(mapped("libpulse.so"));
        QVERIFY(reply.isSuccess());
        const auto *list = reply.result.getIf<List>();
        QVERIFY(list);
        QCOMPARE(deviceId(reply.result, "input", "Microphone"), std::string("quillory_mic"));
        QCOMPARE(deviceId(reply.result, "output", "Speakers"), std::string(kSpeakers));
        QCOMPARE(deviceId(reply.result, "output", "MicFeed"), std::string(kMicFeed));
        bool seenOutput = false;
        for (const Value &device : *list) {
            const std::string kind = args::stringAt(device, "kind");
            QVERIFY2(kind == "output" || !seenOutput, "inputs come before outputs");
            seenOutput = seenOutput || kind == "output";
            // System audio is chosen through its output: monitors are not offered as inputs.
            QVERIFY(args::stringAt(device, "id").find(".monitor") == std::string::npos);
        }
        QVERIFY(call("volume").isNotImplemented());
    }

    // A spoken phrase played on the speakers comes back through "system" as 16 kHz mono,
    // and stop delivers everything captured up to it.
    void capturesSystemAudio()
    {
        const QString phrase = m_dir.filePath("phrase.wav");
        QVERIFY(QProcess::execute("flite",
                                  {"-voice", "slt", "-t", "Please send the minutes to the whole team.", "-o", phrase})
                == 0);
        int rate = 0;
        const std::vector<std::int16_t> reference = readWav(phrase, &rate);
        QCOMPARE(rate, kRate);
        QVERIFY(reference.size() > std::size_t(kRate));

        QCOMPARE(call("start", startArgs("system")).result, Value(true));
        QProcess *player = play(phrase, kSpeakers);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, 10000);
        const std::size_t afterPlay = capturedSamples();
        QTRY_VERIFY_WITH_TIMEOUT(capturedSamples() > afterPlay + kRate / 2, 5000);
        QVERIFY(call("stop").isSuccess());
        const double seconds = (m_clock.elapsed() - m_firstEventAt) / 1000.0;
        QCOMPARE(level(), 0);

        // Everything from the first event up to the stop arrived at 16000 samples a second,
        // one channel.
        const double perSecond = double(capturedSamples() - m_chunks.front().size() / 2) / seconds;
        QVERIFY2(perSecond > 0.9 * kRate && perSecond < 1.1 * kRate, qPrintable(QString::number(perSecond)));
        const double correlation = bestCorrelation(captured(), reference);
        qInfo("correlation with the played phrase: %.3f", correlation);
        QVERIFY2(correlation > 0.9, qPrintable(QString::number(correlation)));

        // Nothing more after the stop.
        const std::size_t atStop = m_chunks.size();
        QTest::qWait(200);
        QCOMPARE(m_chunks.size(), atStop);
        QVERIFY(m_errors.empty());
    }

    // Microphone and system audio together are one stream at the real rate, holding both.
    void mixesBothSources()
    {
        // Long enough to outlast the checks below on a busy machine, where the speakers' monitor
        // may start seconds late; the players are ended with the test.
        QProcess *speakers = play(wav("speakers.wav", tone(440, 0.3, 12)), kSpeakers);
        QProcess *mic = play(wav("mic.wav", tone(1250, 0.3, 12)), kMicFeed);
        QVERIFY(speakers && mic);

        QCOMPARE(call("start", startArgs("both")).result, Value(true));
        auto tail = [this] {
            const std::vector<std::int16_t> all = captured();
            return all.size() < std::size_t(kRate / 4) ? std::vector<std::int16_t>()
                                                       : std::vector<std::int16_t>(all.end() - kRate / 4, all.end());
        };
        // Both tones in the same quarter second and nothing else. Judged on one window at a time:
        // on a busy machine a player may stall for a moment and leave a window with one tone.
        auto mixed = [](const std::vector<std::int16_t> &window) {
            return amplitudeAt(window, 440) > 0.2 && amplitudeAt(window, 1250) > 0.2
                && amplitudeAt(window, 3000) < 0.02;
        };
        QTRY_VERIFY_WITH_TIMEOUT(mixed(tail()), 8000);
        // Mixed, not one after the other: the stream keeps the real rate.
        const double perSecond = steadyRate();
        QVERIFY2(perSecond > 0.9 * kRate && perSecond < 1.1 * kRate, qPrintable(QString::number(perSecond)));
        QTRY_VERIFY_WITH_TIMEOUT(mixed(tail()), 4000);
        QVERIFY(call("stop").isSuccess());
    }

    // Level follows loudness; pause drops what is played meanwhile and freezes the level;
    // resume brings new audio, not what was played during the pause.
    void levelPauseAndResume()
    {
        // Long enough to reach the capture when the speakers' monitor starts late.
        QProcess *player = play(wav("loud.wav", tone(600, 0.9, 6)), kSpeakers);
        QVERIFY(player);
        QCOMPARE(call("start", startArgs("system", "", kSpeakers)).result, Value(true));
        QTRY_VERIFY_WITH_TIMEOUT(level() >= 80, 5000);

        QVERIFY(call("pause").isSuccess());
        QTest::qWait(100); // a fragment converted before the pause may still arrive
        const std::size_t pausedAt = capturedSamples();
        const int frozen = level();
        QTest::qWait(400);
        QCOMPARE(capturedSamples(), pausedAt);
        QCOMPARE(level(), frozen);

        QVERIFY(call("resume").isSuccess());
        const std::size_t resumedChunk = m_chunks.size();
        QTRY_VERIFY_WITH_TIMEOUT(m_chunks.size() > resumedChunk, 5000);
        QVERIFY2(m_chunks[resumedChunk].size() / 2 < std::size_t(kRate / 10),
                 "the first event after resume carries no backlog of the pause");

        // The tone ends; the speakers then play silence.
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(level() <= 1, 5000);
        QVERIFY(call("stop").isSuccess());
        QCOMPARE(level(), 0);
    }

    // A device id that does not exist falls back to the default device (and is logged); with
    // no microphone, or no server at all, "start" answers false within about a second and
    // nothing runs.
    void startWithMissingDeviceOrServer()
    {
        QProcess *mic = play(wav("mic_loud.wav", tone(500, 0.8, 3)), kMicFeed);
        QVERIFY(mic);
        QCOMPARE(call("start", startArgs("microphone", "no_such_source")).result, Value(true));
        QTRY_VERIFY_WITH_TIMEOUT(level() >= 50, 5000);
        QVERIFY(call("stop").isSuccess());
        m_chunks.clear();

        // Without a microphone the server's default source is a monitor: that is no microphone.
        QVERIFY(pactl({"set-default-source", QStringLiteral("%1.monitor").arg(kSpeakers)}));
        const MethodReply noMicrophone = call("start", startArgs("microphone"));
        QVERIFY(pactl({"set-default-source", "quillory_mic"}));
        QCOMPARE(noMicrophone.result, Value(false));

        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", QByteArray("unix:") + m_dir.filePath("no-server").toUtf8());
        QElapsedTimer clock;
        clock.start();
        const MethodReply started = call("start", startArgs("both"));
        const qint64 took = clock.elapsed();
        const MethodReply devices = call("listDevices");
        if (saved.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", saved);
        QCOMPARE(started.result, Value(false));
        QVERIFY2(took < 1500, qPrintable(QString::number(took)));
        QCOMPARE(devices.result, Value(List{}));
        QCOMPARE(level(), 0);
        QTest::qWait(100);
        QVERIFY(m_chunks.empty());
    }

    // Without a loadable libpulse, listing answers no devices and "start" answers false, each
    // logging why; nothing runs, and the real library still serves the same process.
    void withoutPulseAudioLibrary_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not installed") << "libquillory-no-pulse.so.0"
                                       << "cannot open shared object file";
        // A library that loads but is not libpulse.
        QTest::newRow("not PulseAudio") << "libz.so.1"
                                        << "it lacks the function pa_context_connect";
    }
    void withoutPulseAudioLibrary()
    {
        QFETCH(QString, library);
        QFETCH(QString, reason);
        m_service.reset();
        m_service =
            std::make_unique<host::AudioHostService>(nullptr, m_messenger->hostSide(), nullptr, library.toStdString());
        const QString why =
            QStringLiteral("audio capture needs PulseAudio (%1), which could not be loaded: ").arg(library);
        auto logged = [](const QString &start, const QString &reason) {
            for (const QString &line : AudioLog::lines()) {
                if (line.startsWith(start) && line.contains(reason))
                    return true;
            }
            return false;
        };
        AudioLog log;
        // Both capture threads ask for the library at once, before anything else has.
        QCOMPARE(call("start", startArgs("both")).result, Value(false));
        const MethodReply devices = call("listDevices");
        QVERIFY(devices.isSuccess());
        QCOMPARE(devices.result, Value(List{}));
        // Asked again, the answer is the same.
        QCOMPARE(call("start", startArgs("microphone")).result, Value(false));
        QCOMPARE(level(), 0);
        QTest::qWait(100);
        QVERIFY(m_chunks.empty());
        QVERIFY(m_errors.empty());
        for (const char *start :
             {"cannot record the system audio: ", "cannot record the microphone: ", "cannot list the audio devices: "})
            QVERIFY2(logged(start + why, reason), qPrintable(AudioLog::lines().join('\n')));

        m_service.reset();
        m_service = std::make_unique<host::AudioHostService>(nullptr, m_messenger->hostSide());
        QCOMPARE(deviceId(call("listDevices").result, "input", "Microphone"), std::string("quillory_mic"));
    }

    // An output that goes away while recorded ends its capture with an error event.
    void vanishedDeviceEndsWithAnError()
    {
        const auto module = pactl({"load-module", "module-null-sink", "sink_name=quillory_vanishing",
                                   "sink_properties=device.description=Vanishing"});
        QVERIFY(module && !module->isEmpty());
        QCOMPARE(call("start", startArgs("system", "", "quillory_vanishing")).result, Value(true));
        QTRY_VERIFY_WITH_TIMEOUT(capturedSamples() > std::size_t(kRate / 10), 5000);
        QVERIFY(pactl({"unload-module", *module}));
        QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), std::size_t(1), 5000);
        QCOMPARE(m_errors[0].first, std::string("device_lost"));
        QCOMPARE(m_errors[0].second, std::string("The audio device \"Vanishing\" is no longer available."));
        QCOMPARE(level(), 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(call("stop").isSuccess());
        QVERIFY(clock.elapsed() < 1000);
    }
};

QTEST_MAIN(AudioTests)
#include "audio_tests.moc"
