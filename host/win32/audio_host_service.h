#pragma once

#include "common/pcm_mixer.h"

#include "quillory/channels/event_channel.h"
#include "quillory/channels/method_channel.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillory::host::win32 {

// Captures the microphone, the system audio (loopback of a render endpoint) or both through
// WASAPI in shared mode, one thread per source, and streams 16 kHz mono 16-bit PCM to the
// application on "quillory/audio_pcm". Serves "quillory/audio". The capture threads hand the
// converted samples over through a locked buffer and at most one posted WM_APP_PCM at a time.
class AudioHostService {
public:
    static constexpr const char *kChannelName = "quillory/audio";
    static constexpr const char *kPcmChannelName = "quillory/audio_pcm";
    static constexpr UINT kPcmMessage = WM_APP + 0x29;

    AudioHostService(HWND window, channels::BinaryMessenger &messenger);
    ~AudioHostService();
    AudioHostService(const AudioHostService &) = delete;
    AudioHostService &operator=(const AudioHostService &) = delete;

    // WM_APP_PCM drains the pending samples; every other message is not handled here.
    bool MessageHook(UINT message, WPARAM wparam, LPARAM lparam);
    // Sends everything captured since the last event as one event (UI thread).
    void Drain();
    // Ends the capture threads and delivers what they produced (UI thread only).
    void Stop();

    int Level() const { return m_level.load(); }
    bool Running() const { return m_running.load(); }

private:
    void _handle(const channels::MethodCall &call, channels::MethodResult result);
    bool _start(const channels::Value &argument);
    channels::Value _listDevices() const;
    void _capture(std::wstring endpointId, bool loopback, std::size_t slot);
    void _deliver(std::size_t slot, const std::vector<std::int16_t> &samples);
    void _ended(std::size_t slot);
    void _appendLocked(const std::vector<std::int16_t> &samples);

    HWND m_window = nullptr;
    channels::MethodChannel m_channel;
    channels::EventChannel m_pcmChannel;

    std::mutex m_sinkMutex;
    std::shared_ptr<channels::EventSink> m_sink;
    std::mutex m_pendingMutex;
    channels::Bytes m_pending;
    // The sources of a run ("both": system audio and microphone) mixed into one stream, as the
    // Linux host does; guarded by the pending lock.
    pcm::PcmMixer m_mixer{1};

    std::atomic<bool> m_posted{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    std::atomic<int> m_level{0};
    std::atomic<int> m_started{0};
    std::atomic<int> m_failed{0};
    std::atomic<int> m_expected{0};
    std::vector<std::thread> m_threads;
};

} // namespace quillory::host::win32
