#include "audio_host_service.h"

#include "log_categories.h"

namespace quillory::host {

AudioHostService::AudioHostService(QWindow *, channels::BinaryMessenger &messenger, QObject *parent)
    : QObject(parent), m_channel(messenger, kChannelName), m_pcm(messenger, kPcmChannelName)
{
    m_channel.setMethodCallHandler([](const channels::MethodCall &call, channels::MethodResult result) {
        qCInfo(lcAudio, "%s: audio capture is not available on Linux yet", call.method.c_str());
        result.notImplemented();
    });
    m_pcm.setStreamHandler({
        [](const channels::Value &, std::shared_ptr<channels::EventSink>) {},
        [](const channels::Value &) {},
    });
}

AudioHostService::~AudioHostService()
{
    m_pcm.clearStreamHandler();
    m_channel.setMethodCallHandler({});
}

} // namespace quillory::host
