#pragma once

#include "quillory/channels/event_channel.h"
#include "quillory/channels/method_channel.h"

#include <QObject>

class QWindow;

namespace quillory::host {

// The "quillory/audio" channel and the "quillory/audio_pcm" stream. Capture is not built on
// Linux yet: every control method answers as not implemented, and a listener may attach and
// detach but receives nothing.
class AudioHostService : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kChannelName = "quillory/audio";
    static constexpr const char *kPcmChannelName = "quillory/audio_pcm";

    AudioHostService(QWindow *window, channels::BinaryMessenger &messenger, QObject *parent = nullptr);
    ~AudioHostService() override;

private:
    channels::MethodChannel m_channel;
    channels::EventChannel m_pcm;
};

} // namespace quillory::host
