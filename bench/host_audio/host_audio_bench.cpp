// The audio capture engine beside parec, both reading the same PulseAudio source at 16 kHz
// mono with 20 ms fragments in the same run:
//  - latency: a player writes 100 ms tone bursts into the "Speakers" sink; for each burst, the
//    time from its write to the event (engine, capturing "both") or the bytes (parec, on the
//    sink's monitor) that carry its onset; median and 95th percentile;
//  - CPU: the engine capturing "both" (microphone and system audio, mixed) against parec on
//    the monitor alone and against two parecs (monitor and microphone), while tones play;
//    CPU time of every thread of each process over the same seconds.

#include "audio_host_service.h"

#include "quillory/channels/args.h"
#include "quillory/channels/event_channel.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/method_channel.h"
#include "quillory/channels/qt_event_loop.h"

#include <pulse/simple.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillory;
using channels::Map;
using channels::Value;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979323846;
const char *const kSpeakers = "quillory_speakers";
const char *const kMicFeed = "quillory_mic_feed";

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Runs the event loop for `ms`, or until `done` holds (checked whenever something happened).
void runFor(int ms, const std::function<bool()> &done = {})
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QTimer check;
    if (done) {
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        check.start(5);
    }
    loop.exec();
}

// Finds burst onsets in a stream of 16-bit samples: a loud sample after 50 ms of quiet.
class OnsetDetector {
public:
    // Returns whether the bytes hold an onset.
    bool feed(const std::uint8_t *data, std::size_t size)
    {
        bool found = false;
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const auto s = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
            if (std::abs(int(s)) > 8000) {
                if (m_quiet >= 800)
                    found = true;
                m_quiet = 0;
            } else {
                ++m_quiet;
            }
        }
        return found;
    }

private:
    int m_quiet = 0;
};

// Writes silence into the sink with a 10 ms buffer and, every 300 ms, a 100 ms tone burst,
// noting when each burst was handed to the server.
class BurstPlayer {
public:
    bool open()
    {
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = 320;
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        m_stream = pa_simple_new(nullptr, "host_audio_bench", PA_STREAM_PLAYBACK, kSpeakers, "bursts", &sampleFormat,
                                 nullptr, &attr, &error);
        return m_stream != nullptr;
    }
    ~BurstPlayer()
    {
        stopBursts();
        if (m_stream)
            pa_simple_free(m_stream);
    }
    void startBursts(int count)
    {
        m_thread = std::thread([this, count] {
            std::vector<std::int16_t> chunk(160);
            for (int burst = 0; burst < count && !m_stop; ++burst) {
                for (int part = 0; part < 30; ++part) {
                    const bool loud = part < 10;
                    for (std::size_t i = 0; i < chunk.size(); ++i)
                        chunk[i] = loud ? std::int16_t(26000 * std::sin(2 * kPi * 1000 * double(i) / kRate)) : 0;
                    // The null sink takes a chunk when it renders, and its monitor sees it at
                    // once: the burst starts when its first chunk is offered.
                    if (part == 0) {
                        std::lock_guard lock(m_mutex);
                        m_writes.push_back(Clock::now());
                    }
                    pa_simple_write(m_stream, chunk.data(), chunk.size() * 2, nullptr);
                }
            }
        });
    }
    void stopBursts()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Latency of an onset seen at `t`: from the last burst written before it.
    std::optional<double> latencyOf(Clock::time_point t)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_writes.rbegin(); it != m_writes.rend(); ++it) {
            if (*it <= t)
                return msBetween(*it, t) < 250 ? std::optional(msBetween(*it, t)) : std::nullopt;
        }
        return std::nullopt;
    }
    // Keeps the sink running with silence until the bursts start.
    void playSilence(int ms)
    {
        std::vector<std::int16_t> chunk(160, 0);
        for (int i = 0; i < ms / 10; ++i)
            pa_simple_write(m_stream, chunk.data(), chunk.size() * 2, nullptr);
    }

private:
    pa_simple *m_stream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_writes;
};

// CPU time of every thread of a process, in nanoseconds.
double cpuNanos(qint64 pid)
{
    double total = 0;
    const QString base = pid ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task");
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(base + "/" + task + "/schedstat");
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().split(' ').value(0).toDouble();
    }
    return total;
}

// Bytes a process has written so far.
std::size_t bytesWritten(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/io").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return std::size_t(line.mid(6).trimmed().toULongLong());
    }
    return 0;
}

// parec at 16 kHz mono with 20 ms fragments, like the engine; its output to /dev/null when
// `discard`, so that reading it costs this process nothing.
QProcess *parec(QObject *parent, const char *device, bool discard = false)
{
    auto *p = new QProcess(parent);
    if (discard)
        p->setStandardOutputFile(QProcess::nullDevice());
    p->start("parec",
             {QStringLiteral("--device=%1").arg(device), "--rate=16000", "--channels=1", "--format=s16le",
              "--latency-msec=20", "--raw"});
    return p->waitForStarted(5000) ? p : nullptr;
}

bool writeToneWav(const QString &path, double hz, double seconds)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto n = static_cast<std::uint32_t>(seconds * kRate);
    auto u32 = [](std::uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](std::uint16_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    file.write("RIFF" + u32(36 + 2 * n) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(kRate) + u32(kRate * 2) + u16(2)
               + u16(16) + "data" + u32(2 * n));
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto s = static_cast<std::int16_t>(12000 * std::sin(2 * kPi * hz * double(i) / kRate));
        file.write(reinterpret_cast<const char *>(&s), 2);
    }
    return true;
}

struct Engine {
    QObject context;
    channels::InProcessMessenger messenger{channels::postOnEventLoop(&context)};
    host::AudioHostService service{nullptr, messenger.hostSide()};
    channels::EventStreamListener pcm{messenger.appSide(), host::AudioHostService::kPcmChannelName};
    channels::MethodChannel channel{messenger.appSide(), host::AudioHostService::kChannelName};
    std::size_t bytes = 0;
    std::function<void(const channels::Bytes &)> onBytes;

    Engine()
    {
        pcm.listen({}, {.onEvent = [this](const Value &event) {
                       if (const auto *b = event.getIf<channels::Bytes>()) {
                           bytes += b->size();
                           if (onBytes)
                               onBytes(*b);
                       }
                   }});
    }
    Value call(const std::string &method, const Value &argument = {})
    {
        std::optional<Value> result;
        channel.invokeMethod(method, argument, [&](channels::MethodReply r) { result = r.result; });
        runFor(5000, [&] { return result.has_value(); });
        return result.value_or(Value());
    }
    bool startBoth()
    {
        return call("start",
                    Value(Map{{Value("source"), Value("both")},
                              {Value("inputId"), Value("")},
                              {Value("outputId"), Value("")}}))
            == Value(true);
    }
};

struct RunResult {
    std::vector<double> engineMs, parecMs;
    double engineCpu = NAN, parecCpu = NAN, twoParecCpu = NAN;
};

RunResult measureLatency(RunResult result)
{
    BurstPlayer player;
    if (!player.open()) {
        std::fprintf(stderr, "cannot play into %s\n", kSpeakers);
        return result;
    }
    Engine engine;
    OnsetDetector engineOnsets, parecOnsets;
    if (!engine.startBoth()) {
        std::fprintf(stderr, "the engine did not start\n");
        return result;
    }
    QObject owner;
    QProcess *reader = parec(&owner, "quillory_speakers.monitor");
    if (!reader)
        return result;
    std::size_t parecBytes = 0;
    QObject::connect(reader, &QProcess::readyReadStandardOutput, &owner, [&] {
        const QByteArray data = reader->readAllStandardOutput();
        parecBytes += std::size_t(data.size());
        const auto now = Clock::now();
        if (parecOnsets.feed(reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())))
            if (const auto ms = player.latencyOf(now))
                result.parecMs.push_back(*ms);
    });
    engine.onBytes = [&](const channels::Bytes &b) {
        const auto now = Clock::now();
        if (engineOnsets.feed(b.data(), b.size()))
            if (const auto ms = player.latencyOf(now))
                result.engineMs.push_back(*ms);
    };
    // Both readers must be receiving before the bursts start: an idle null sink first plays
    // out the long block it rendered before anyone listened.
    std::thread warmUp([&] { player.playSilence(3000); });
    runFor(6000, [&] { return engine.bytes > 16000 && parecBytes > 16000; });
    warmUp.join();
    player.startBursts(20);
    runFor(20 * 300 + 500);
    player.stopBursts();
    engine.call("stop");
    reader->kill();
    reader->waitForFinished(3000);
    return result;
}

RunResult measureCpu(RunResult result, const QString &dir)
{
    const QString speakerTone = dir + "/speakers.wav", micTone = dir + "/mic.wav";
    writeToneWav(speakerTone, 440, 30);
    writeToneWav(micTone, 700, 30);
    QObject owner;
    auto play = [&](const QString &file, const char *sink) {
        auto *p = new QProcess(&owner);
        p->start("paplay", {QStringLiteral("--device=%1").arg(sink), file});
        return p;
    };
    QProcess *tones[] = {play(speakerTone, kSpeakers), play(micTone, kMicFeed)};

    Engine engine;
    if (!engine.startBoth())
        return result;
    QProcess *monitor = parec(&owner, "quillory_speakers.monitor", true);
    QProcess *microphone = parec(&owner, "quillory_mic", true);
    if (!monitor || !microphone)
        return result;
    runFor(6000, [&] {
        return engine.bytes > 32000 && bytesWritten(monitor->processId()) > 32000
            && bytesWritten(microphone->processId()) > 32000;
    });

    const double self0 = cpuNanos(0), mon0 = cpuNanos(monitor->processId()), mic0 = cpuNanos(microphone->processId());
    const auto t0 = Clock::now();
    runFor(5000);
    const double seconds = msBetween(t0, Clock::now()) / 1000.0;
    const double self1 = cpuNanos(0), mon1 = cpuNanos(monitor->processId()), mic1 = cpuNanos(microphone->processId());
    engine.call("stop");
    for (QProcess *p : {monitor, microphone, tones[0], tones[1]}) {
        p->kill();
        p->waitForFinished(3000);
    }
    // Shares of one core.
    result.engineCpu = (self1 - self0) / 1e9 / seconds;
    result.parecCpu = (mon1 - mon0) / 1e9 / seconds;
    result.twoParecCpu = (mon1 - mon0 + mic1 - mic0) / 1e9 / seconds;
    return result;
}

double median(const std::vector<double> &v)
{
    return percentile(v, 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (QProcess::execute("pactl", {"info"}) != 0) {
        std::fprintf(stderr, "no PulseAudio server: run inside scripts/desktop-session.sh\n");
        return 1;
    }
    QTemporaryDir dir;
    std::vector<double> latencyRatios, p95Ratios, cpuRatios, twoCpuRatios;
    for (int run = 1; run <= runs; ++run) {
        RunResult r = measureCpu(measureLatency({}), dir.path());
        const double em = median(r.engineMs), ep = percentile(r.engineMs, 0.95);
        const double pm = median(r.parecMs), pp = percentile(r.parecMs, 0.95);
        std::printf("run %d\n", run);
        std::printf("  latency  engine (both)   median %6.1f ms  p95 %6.1f ms  (%zu bursts)\n", em, ep,
                    r.engineMs.size());
        std::printf("           parec (monitor) median %6.1f ms  p95 %6.1f ms  (%zu bursts)\n", pm, pp,
                    r.parecMs.size());
        std::printf("           ratio           median %6.2f     p95 %6.2f\n", em / pm, ep / pp);
        std::printf("  cpu      engine (both) %5.2f %% of a core, parec (monitor) %5.2f %%, two parecs %5.2f %%\n",
                    100 * r.engineCpu, 100 * r.parecCpu, 100 * r.twoParecCpu);
        std::printf("           ratio to parec %5.2f, to two parecs %5.2f\n", r.engineCpu / r.parecCpu,
                    r.engineCpu / r.twoParecCpu);
        latencyRatios.push_back(em / pm);
        p95Ratios.push_back(ep / pp);
        cpuRatios.push_back(r.engineCpu / r.parecCpu);
        twoCpuRatios.push_back(r.engineCpu / r.twoParecCpu);
    }
    std::printf("over %d runs (median): latency ratio %.2f (p95 %.2f), cpu ratio to parec %.2f, to two parecs %.2f\n",
                runs, median(latencyRatios), median(p95Ratios), median(cpuRatios), median(twoCpuRatios));
    return 0;
}
