#pragma once

#include "core/event_stream.h"

#include "quillory/channels/event_channel.h"
#include "quillory/channels/method_channel.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace quillory {

// An audio endpoint of the host.
struct AudioDevice {
    // Passed back as "inputId" or "outputId"; "" when the host sent none.
    QString id;
    QString name = QStringLiteral("Audio device");
    // "input" (a microphone) or "output" (speakers, whose monitor is the system audio).
    QString kind = QStringLiteral("input");

    // One element of the host's device list; a missing member takes the default above, any
    // other value its text.
    static AudioDevice fromValue(const channels::Value &value);
    bool operator==(const AudioDevice &) const = default;
};

// Signed 16-bit little-endian mono samples at 16 000 per second, as the host delivers them.
using PcmChunk = channels::Bytes;

// The captured audio. Listening attaches the application to the host's stream (so a
// listener that listens before the capture starts misses nothing); cancelling the
// subscription detaches it once nobody listens any more. Chunks are never empty and are
// handed over without a copy: a listener that keeps one copies it.
class PcmStream {
public:
    using OnChunk = std::function<void(const PcmChunk &)>;
    using Listen = std::function<Subscription(OnChunk)>;

    explicit PcmStream(Listen listen) : m_listen(std::move(listen)) { }
    [[nodiscard]] Subscription listen(OnChunk onChunk) const { return m_listen(std::move(onChunk)); }

private:
    Listen m_listen;
};

// The capture did not start (the host answered false).
class AudioCaptureStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host's audio capture: devices, start/pause/resume/stop, the input level and the PCM
// stream. Only start turns a host answer into a failure; listDevices and level never fail;
// the other operations pass channel errors on.
class AudioCapture {
public:
    virtual ~AudioCapture();

    virtual QCoro::Task<QList<AudioDevice>> listDevices() = 0;
    // `source` is "microphone", "system" or "both". Completes when the capture runs;
    // throws AudioCaptureStateError when it does not.
    virtual QCoro::Task<> start(QString inputId, QString outputId, QString source) = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> resume() = 0;
    // Completes when the host has stopped and delivered the remaining audio.
    virtual QCoro::Task<> stop() = 0;
    // The input level in percent; 0 when it cannot be read.
    virtual QCoro::Task<int> level() = 0;
    virtual PcmStream pcm() = 0;
};

// The capture over the host's channels: methods on "quillory/audio", PCM events on
// "quillory/audio_pcm". All reads of `pcm` share one attachment to the host.
class ChannelAudioCapture : public AudioCapture {
public:
    static constexpr const char *channelName = "quillory/audio";
    static constexpr const char *pcmChannelName = "quillory/audio_pcm";
    static constexpr const char *notStartedMessage =
        "Audio capture did not start. Check the microphone or system audio device.";

    explicit ChannelAudioCapture(channels::BinaryMessenger &messenger);
    ~ChannelAudioCapture() override;

    QCoro::Task<QList<AudioDevice>> listDevices() override;
    QCoro::Task<> start(QString inputId, QString outputId, QString source) override;
    QCoro::Task<> pause() override;
    QCoro::Task<> resume() override;
    QCoro::Task<> stop() override;
    QCoro::Task<int> level() override;
    PcmStream pcm() override;

    // The chunk an event carries: a byte list as it is, a list of integers as bytes,
    // anything else as nothing.
    static PcmChunk chunkOf(const channels::Value &event);

private:
    struct Hub;

    channels::MethodChannel m_channel;
    std::shared_ptr<Hub> m_hub;
};

// The capture of a module that runs without the host program (tests, a module loaded on its
// own): its channels have no other side, so every call is answered as not implemented.
std::shared_ptr<AudioCapture> makeHostlessAudioCapture();

} // namespace quillory
