/*
 * Turns method calls into recording threads and carries their samples back to a listener as byte
 * events. A "start" call launches one _capture thread per requested source and waits until one of
 * them records or all have failed. Each thread runs its own PulseAudio loop, whose read callback
 * converts fragments and passes them through _deliver into the shared mixer and the pending
 * buffer. _signal then queues drain, which empties that buffer into the event sink. Stopping
 * clears the running flag, wakes the loops and joins the threads before the last samples are
 * flushed, so no capture thread outlives a stop.
 */
#include "audio_host_service.h"

#include "log_categories.h"
#include "pulse_audio.h"

#include "common/pcm.h"

#include "quillory/channels/args.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace quillory::host {

using channels::List;
using channels::Map;
using channels::Value;
namespace args = channels::args;
using namespace std::chrono_literals;

namespace {

// How long "start" waits for a first stream, and each step of a thread's setup.
constexpr auto kStartWait = 1000ms;
// Fragments of 20 ms keep the hand-off latency low without waking more often than needed.
constexpr pa_usec_t kFragmentUsec = 20'000;

// Maps the sample format the stream really has to the one the shared conversion understands. Only
// the three little-endian formats listed are recognised; another one keeps its channels and rate
// but is marked unknown.
pcm::SourceFormat formatOf(const pa_sample_spec &sampleFormat)
{
    pcm::SourceFormat format;
    format.channels = sampleFormat.channels;
    format.sampleRate = static_cast<int>(sampleFormat.rate);
    switch (sampleFormat.format) {
    case PA_SAMPLE_S16LE:
        format.bitsPerSample = 16;
        format.sample = pcm::SourceFormat::Sample::integer;
        break;
    case PA_SAMPLE_S32LE:
        format.bitsPerSample = 32;
        format.sample = pcm::SourceFormat::Sample::integer;
        break;
    case PA_SAMPLE_FLOAT32LE:
        format.bitsPerSample = 32;
        format.sample = pcm::SourceFormat::Sample::ieeeFloat;
        break;
    default:
        format.sample = pcm::SourceFormat::Sample::unknown;
    }
    return format;
}

const char *sourceLabel(bool system)
{
    return system ? "system audio" : "microphone";
}

} // namespace

AudioHostService::AudioHostService(QWindow *, channels::BinaryMessenger &messenger, QObject *parent,
                                   std::string pulseLibrary)
    : QObject(parent),
      m_pulseLibrary(std::move(pulseLibrary)),
      m_channel(messenger, kChannelName),
      m_pcm(messenger, kPcmChannelName)
{
    m_channel.setMethodCallHandler(
        [this](const channels::MethodCall &call, channels::MethodResult result) { _handle(call, std::move(result)); });
    // Both handlers change the sink under m_sinkMutex, the lock drain holds while it sends, so a
    // sink is not replaced or released in the middle of a delivery.
    m_pcm.setStreamHandler({
        .onListen =
            [this](const Value &, std::shared_ptr<channels::EventSink> sink) {
                std::lock_guard lock(m_sinkMutex);
                m_sink = std::move(sink);
            },
        .onCancel =
            [this](const Value &) {
                std::lock_guard lock(m_sinkMutex);
                m_sink.reset();
            },
    });
}

AudioHostService::~AudioHostService()
{
    // Stopping comes first: the capture threads use this object, and the final drain inside stop
    // can still reach the sink because the stream handler and the sink are cleared only
    // afterwards.
    stop();
    m_pcm.clearStreamHandler();
    m_channel.setMethodCallHandler({});
    std::lock_guard lock(m_sinkMutex);
    m_sink.reset();
}

void AudioHostService::_handle(const channels::MethodCall &call, channels::MethodResult result)
{
    const std::string &method = call.method;
    if (method == "listDevices") {
        result.success(_listDevices());
    } else if (method == "start") {
        result.success(Value(_start(call.arguments)));
    } else if (method == "pause") {
        // Set before the flush, so that read callbacks checking the flag from here on drop their
        // fragments. The threads and streams keep running, which lets "resume" continue by just
        // clearing the flag.
        m_paused = true;
        {
            // What one source captured before the pause and still waits for the other.
            std::lock_guard lock(m_pendingMutex);
            _appendLocked(m_mixer.flush());
        }
        drain();
        result.success();
    } else if (method == "resume") {
        m_paused = false;
        result.success();
    } else if (method == "stop") {
        stop();
        result.success();
    } else if (method == "level") {
        result.success(Value(static_cast<std::int32_t>(m_level.load())));
    } else {
        result.notImplemented();
    }
}

// Opens a connection of its own for the call, so it works whether or not a recording runs. A
// failure to connect or to list is logged and gives an empty list, which the caller cannot tell
// from a machine without devices.
Value AudioHostService::_listDevices() const
{
    List devices;
    pulse::Connection connection(m_pulseLibrary);
    std::string error;
    std::optional<std::vector<pulse::Device>> found;
    if (connection.open("Quillory", kStartWait, &error))
        found = connection.listDevices(&error);
    if (!found) {
        qCWarning(lcAudio, "cannot list the audio devices: %s", error.c_str());
        return devices;
    }
    for (const pulse::Device &device : *found)
        devices.push_back(Map{{"id", Value(device.id)}, {"name", Value(device.name)}, {"kind", Value(device.kind)}});
    return devices;
}

bool AudioHostService::_start(const Value &argument)
{
    // Ends an earlier recording first, because the counters and the mixer below are shared with
    // its threads and may be reset only after those are joined.
    stop();
    const std::string source = args::stringAt(argument, "source");
    const std::string inputId = args::stringAt(argument, "inputId");
    const std::string outputId = args::stringAt(argument, "outputId");
    const bool system = source == "system" || source == "both";
    // Anything other than "system" includes the microphone, so a missing or unknown source records
    // the microphone alone.
    const bool microphone = source != "system";

    // Must be true before the threads are launched; a capture loop that finds it false ends at
    // once.
    m_running = true;
    m_paused = false;
    m_started = 0;
    m_failed = 0;
    m_active = 0;
    // "both" gives 2, a single source 1. The mixer gets this many inputs, and the wait below
    // compares the failures with it.
    m_expected = (system ? 1 : 0) + (microphone ? 1 : 0);
    {
        std::lock_guard lock(m_pendingMutex);
        m_mixer = pcm::PcmMixer(static_cast<std::size_t>(m_expected.load()));
    }
    // Slots are numbered without gaps: with both sources the system audio is 0 and the microphone
    // 1, while a microphone recorded alone is 0.
    std::size_t slot = 0;
    if (system) {
        const std::size_t mine = slot++;
        m_threads.emplace_back([this, outputId, mine] { _capture(Source::system, outputId, mine); });
    }
    if (microphone) {
        const std::size_t mine = slot++;
        m_threads.emplace_back([this, inputId, mine] { _capture(Source::microphone, inputId, mine); });
    }

    {
        std::unique_lock lock(m_startMutex);
        // One running source is enough for success. With two expected, a single failure keeps the
        // wait going, since the other source may still start; two failures end it before the
        // timeout.
        m_startChanged.wait_for(lock, kStartWait,
                                [this] { return m_started.load() >= 1 || m_failed.load() >= m_expected.load(); });
    }
    if (m_started.load() >= 1)
        return true;
    qCWarning(lcAudio, "audio capture (%s) did not start: %s", source.c_str(),
              m_failed.load() >= m_expected.load() ? "no source could be opened" : "no source started within a second");
    stop();
    return false;
}

void AudioHostService::stop()
{
    // Cleared before the loops are woken, so that a woken thread sees it and leaves its loop
    // instead of going back to sleep.
    m_running = false;
    {
        std::lock_guard lock(m_loopsMutex);
        for (pulse::Connection *loop : m_loops)
            loop->wakeUp();
    }
    for (std::thread &thread : m_threads) {
        // m_loopsMutex is already released here. A finishing thread needs it to remove its loop,
        // so joining while holding it would deadlock.
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
    {
        std::lock_guard lock(m_pendingMutex);
        // Runs after the joins, when no thread can add samples any more, so this takes the last of
        // what the mixer still holds back.
        _appendLocked(m_mixer.flush());
    }
    m_level = 0;
    // Called directly so that the last audio is delivered before stop returns. A drain still
    // queued by a thread later finds nothing pending and does nothing.
    drain();
}

// Body of one capture thread. The connection, the stream and the callback data all live in this
// call, and every way out goes through _ended exactly once, which keeps the start counters and the
// mixer slot correct.
void AudioHostService::_capture(Source source, std::string deviceId, std::size_t slot)
{
    const bool system = source == Source::system;
    const char *label = sourceLabel(system);
    pulse::Connection connection(m_pulseLibrary);
    std::string error;
    if (!connection.open("Quillory", kStartWait, &error)) {
        qCWarning(lcAudio, "cannot record the %s: %s", label, error.c_str());
        _ended(slot, false, std::nullopt);
        return;
    }
    bool fellBack = false;
    const auto target = system ? connection.systemSource(deviceId, &fellBack, &error)
                               : connection.microphoneSource(deviceId, &fellBack, &error);
    if (fellBack)
        qCWarning(lcAudio, "the %s device \"%s\" does not exist; recording the default one instead",
                  system ? "output" : "input", deviceId.c_str());
    if (!target) {
        qCWarning(lcAudio, "cannot record the %s: %s", label, error.c_str());
        _ended(slot, false, std::nullopt);
        return;
    }

    // The server converts to the target format; the shared conversion then takes whatever
    // format the stream really has.
    const pulse::Library &pa = connection.pa();
    const pa_sample_spec wanted{PA_SAMPLE_S16LE, pcm::kTargetRate, 1};
    pa_stream *stream = pa.stream_new(connection.context(), "Meeting recording", &wanted, nullptr);
    if (!stream) {
        qCWarning(lcAudio, "cannot record the %s: %s", label, connection.lastError().c_str());
        _ended(slot, false, std::nullopt);
        return;
    }
    pa_buffer_attr buffer;
    // The value -1 leaves a setting to the server's default. Only fragsize matters for recording
    // here: 20 ms of 16 kHz mono 16-bit audio is 320 frames, or 640 bytes.
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = buffer.prebuf = buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(pa.usec_to_bytes(kFragmentUsec, &wanted));
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (target->mayMove ? 0 : PA_STREAM_DONT_MOVE));
    // A refused connect skips the wait. The wait also ends when the stream fails, so the state is
    // checked once more to tell ready from failed.
    const bool ready = pa.stream_connect_record(stream, target->name.c_str(), &buffer, flags) >= 0
        && connection.runUntil(
            [&pa, stream] {
                const pa_stream_state_t state = pa.stream_get_state(stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            kStartWait)
        && pa.stream_get_state(stream) == PA_STREAM_READY;
    if (!ready) {
        qCWarning(lcAudio, "cannot record the %s from \"%s\": %s", label, target->name.c_str(),
                  connection.lastError().c_str());
        pa.stream_disconnect(stream);
        pa.stream_unref(stream);
        _ended(slot, false, std::nullopt);
        return;
    }

    // The callback is a plain C function pointer and cannot capture, so its context travels
    // through this struct. It sits on the thread's stack and must outlive the callback, which is
    // removed before the function returns.
    struct Reader {
        AudioHostService *service;
        const pulse::Library *pa;
        std::size_t slot;
        pcm::SourceFormat format;
        std::size_t frameBytes;
    } reader{this, &pa, slot, formatOf(*pa.stream_get_sample_spec(stream)),
             pa.frame_size(pa.stream_get_sample_spec(stream))};
    pa.stream_set_read_callback(
        stream,
        [](pa_stream *s, size_t, void *data) {
            auto *r = static_cast<Reader *>(data);
            while (r->pa->stream_readable_size(s) > 0) {
                const void *bytes = nullptr;
                size_t size = 0;
                // Size 0 means that the buffer is empty, and then there is nothing to drop. A hole
                // has a size but no bytes and still has to be dropped, or the loop would meet it
                // again.
                if (r->pa->stream_peek(s, &bytes, &size) < 0 || size == 0)
                    return;
                std::vector<std::int16_t> samples;
                // While paused the fragments are read and dropped, so that resuming does not
                // deliver what was said during the pause. A hole (no bytes) is dropped too.
                if (bytes && !r->service->m_paused.load())
                    samples =
                        pcm::convertPacket(static_cast<const std::uint8_t *>(bytes), size / r->frameBytes, r->format);
                // The peeked memory belongs to the stream and is valid only until this call, so
                // the conversion has to come before it.
                r->pa->stream_drop(s);
                if (!samples.empty())
                    r->service->_deliver(r->slot, samples);
            }
        },
        &reader);

    qCInfo(lcAudio, "recording the %s from \"%s\" (%s)", label, target->description.c_str(), target->name.c_str());
    ++m_active;
    ++m_started;
    {
        // The empty locked section closes a gap: without it the counter could change after _start
        // has tested its condition but before it sleeps, and the notification would be lost.
        std::lock_guard lock(m_startMutex);
    }
    m_startChanged.notify_all();

    {
        // Registered before the first look at m_running. A stop that misses this loop in the list
        // has already cleared the flag, so the thread does not go to sleep unnoticed.
        std::lock_guard lock(m_loopsMutex);
        m_loops.push_back(&connection);
    }
    // Sleeps until a fragment arrives, the stream changes state or stop wakes the loop.
    bool lost = false;
    while (m_running.load()) {
        if (!connection.iterate(-1ms) || !connection.alive() || pa.stream_get_state(stream) != PA_STREAM_READY) {
            lost = true;
            break;
        }
    }
    {
        // Taken out under the lock before the connection is destroyed, so stop cannot wake a loop
        // that no longer exists.
        std::lock_guard lock(m_loopsMutex);
        std::erase(m_loops, &connection);
    }
    pa.stream_set_read_callback(stream, nullptr, nullptr);
    // Stays empty after an ordinary stop, so only a lost device or server leads to an error event.
    std::optional<Lost> report;
    if (lost) {
        const std::string why = connection.alive() ? "its device went away" : "the audio server went away";
        qCWarning(lcAudio, "recording of the %s from \"%s\" ended: %s (%s)", label, target->name.c_str(), why.c_str(),
                  connection.lastError().c_str());
        report = Lost{"device_lost",
                      "The audio device \"" + (target->description.empty() ? target->name : target->description)
                          + "\" is no longer available."};
    }
    pa.stream_disconnect(stream);
    pa.stream_unref(stream);
    _ended(slot, true, std::move(report));
}

// Runs on a capture thread. The mixer may return nothing, for instance while one source waits for
// the other; then the level stays as it is and no drain is queued.
void AudioHostService::_deliver(std::size_t slot, const std::vector<std::int16_t> &samples)
{
    bool any = false;
    {
        std::lock_guard lock(m_pendingMutex);
        const std::vector<std::int16_t> mixed = m_mixer.add(slot, samples);
        if (!mixed.empty()) {
            m_level = pcm::level(mixed);
            _appendLocked(mixed);
            any = true;
        }
    }
    if (any)
        _signal();
}

// Closes the slot in the mixer and queues a loss report under the same lock as the remaining
// audio, so a drain cannot pick up the report without that audio. A source that never started
// counts as failed and wakes _start; one that did start resets the level when it was the last
// active one.
void AudioHostService::_ended(std::size_t slot, bool startedFine, std::optional<Lost> lost)
{
    {
        std::lock_guard lock(m_pendingMutex);
        _appendLocked(m_mixer.end(slot));
        if (lost)
            m_lost.push_back(std::move(*lost));
    }
    if (startedFine) {
        if (--m_active == 0)
            m_level = 0;
    } else {
        ++m_failed;
        {
            std::lock_guard lock(m_startMutex);
        }
        m_startChanged.notify_all();
    }
    _signal();
}

void AudioHostService::_appendLocked(const std::vector<std::int16_t> &samples)
{
    pcm::appendLittleEndian(m_pending, samples);
}

// The exchange returns the old value, so only the caller that turns it from false to true posts.
// The queued call moves the work from the capture thread to the thread this object lives in.
void AudioHostService::_signal()
{
    // At most one drain is queued, however many fragments arrive before it runs.
    if (!m_posted.exchange(true))
        QMetaObject::invokeMethod(this, &AudioHostService::drain, Qt::QueuedConnection);
}

void AudioHostService::drain()
{
    // Cleared before the buffers are taken: samples appended after the swap then queue a new
    // drain. Clearing it later could leave them waiting with no drain on its way.
    m_posted = false;
    channels::Bytes bytes;
    std::vector<Lost> lost;
    {
        std::lock_guard lock(m_pendingMutex);
        // Swapping keeps the lock short, so the capture threads are not held up while the sink
        // works.
        bytes.swap(m_pending);
        lost.swap(m_lost);
    }
    if (bytes.empty() && lost.empty())
        return;
    std::lock_guard lock(m_sinkMutex);
    // The pending data has already been taken out, so audio captured while nobody listens is
    // discarded, not saved for a later listener.
    if (!m_sink)
        return;
    if (!bytes.empty())
        m_sink->success(Value(std::move(bytes)));
    for (const Lost &report : lost)
        m_sink->error(report.code, report.message);
}

} // namespace quillory::host
