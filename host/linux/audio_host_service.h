#pragma once

#include "common/pcm_mixer.h"
#include "pulse_library.h"

#include "quillory/channels/event_channel.h"
#include "quillory/channels/method_channel.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QWindow;

namespace quillory::host {

namespace pulse {
class Connection;
}

// Captures the microphone, the system audio (the monitor of an output) or both through
// PulseAudio, one thread per source, and streams 16 kHz mono 16-bit PCM to the application on
// "quillory/audio_pcm". Serves "quillory/audio". With both sources the two streams are mixed
// into one. The capture threads hand the samples over through a locked buffer and at most one
// queued drain on the UI thread at a time. A source whose device goes away ends with an error
// event ("device_lost") after the audio it delivered.
class AudioHostService : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kChannelName = "quillory/audio";
    static constexpr const char *kPcmChannelName = "quillory/audio_pcm";

    // `pulseLibrary`: the file PulseAudio's client library is loaded from when audio is first
    // used (its soname unless a test names another).
    AudioHostService(QWindow *window, channels::BinaryMessenger &messenger, QObject *parent = nullptr,
                     std::string pulseLibrary = pulse::kLibraryName);
    ~AudioHostService() override;

    // Sends everything captured since the last event as one event (UI thread).
    void drain();
    // Ends the capture threads and delivers what they produced (UI thread only).
    void stop();

    int level() const { return m_level.load(); }

private:
    enum class Source { microphone, system };
    struct Lost {
        std::string code;
        std::string message;
    };

    void _handle(const channels::MethodCall &call, channels::MethodResult result);
    bool _start(const channels::Value &argument);
    channels::Value _listDevices() const;
    void _capture(Source source, std::string deviceId, std::size_t slot);
    void _deliver(std::size_t slot, const std::vector<std::int16_t> &samples);
    void _ended(std::size_t slot, bool startedFine, std::optional<Lost> lost);
    void _appendLocked(const std::vector<std::int16_t> &samples);
    void _signal();

    const std::string m_pulseLibrary;
    channels::MethodChannel m_channel;
    channels::EventChannel m_pcm;

    std::mutex m_sinkMutex;
    std::shared_ptr<channels::EventSink> m_sink;

    // Guards the pending bytes, the lost-device reports and the mixer.
    std::mutex m_pendingMutex;
    channels::Bytes m_pending;
    std::vector<Lost> m_lost;
    pcm::PcmMixer m_mixer{1};

    std::mutex m_startMutex;
    std::condition_variable m_startChanged;

    std::atomic<bool> m_posted{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    std::atomic<int> m_level{0};
    std::atomic<int> m_started{0};
    std::atomic<int> m_failed{0};
    std::atomic<int> m_expected{0};
    std::atomic<int> m_active{0};
    std::vector<std::thread> m_threads;
    // The main loops of the running capture threads, woken by stop.
    std::mutex m_loopsMutex;
    std::vector<pulse::Connection *> m_loops;
};

} // namespace quillory::host
