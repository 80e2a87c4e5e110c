/*
 * Carries audio control calls and captured samples between the application and its host over two
 * channels. Control calls are coroutines that await a method reply, and each decides for itself
 * which failures reach the caller. Samples arrive as events at one shared Hub, which passes them
 * on to every listener. The first listener attaches the Hub to the host and the last one to cancel
 * detaches it. A variant built on an in-process messenger serves when there is no host.
 */
#include "features/meeting_notetaker/audio_capture.h"

#include "core/channel_call.h"
#include "features/meeting_notetaker/meetings_log.h"

#include "quillory/channels/args.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/qt_event_loop.h"

#include <QObject>

#include <cmath>
#include <exception>

namespace quillory {

using channels::Value;

namespace {

// A member's text: text as it is, numbers and flags written out; a missing or null member
// gives `fallback`.
QString memberText(const Value &map, const char *key, const QString &fallback)
{
    const Value *v = map.find(key);
    if (!v || v->isNull())
        return fallback;
    // Text is returned even when empty; the fallback covers only a missing or null member.
    if (const auto *s = v->getIf<std::string>())
        return QString::fromStdString(*s);
    if (v->isBool())
        return v->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (channels::args::isInt(*v))
        return QString::number(v->isInt32() ? qint64(v->get<std::int32_t>()) : qint64(v->get<std::int64_t>()));
    // Uses Qt's default of six significant digits, so 0.5 becomes "0.5" and long fractions are
    // rounded.
    if (v->isDouble())
        return QString::number(v->get<double>());
    return QString::fromStdString(v->toDebugString());
}

} // namespace

AudioCapture::~AudioCapture() = default;

AudioDevice AudioDevice::fromValue(const Value &value)
{
    // Starts from the default members, which double as the fallbacks below.
    AudioDevice d;
    d.id = memberText(value, "id", d.id);
    d.name = memberText(value, "name", d.name);
    d.kind = memberText(value, "kind", d.kind);
    return d;
}

// The one attachment to the host's PCM channel, shared by every listener.
struct ChannelAudioCapture::Hub {
    explicit Hub(channels::BinaryMessenger &messenger) : listener(messenger, pcmChannelName) { }

    void attach()
    {
        listener.listen({},
                        {
                            .onEvent =
                                [this](const Value &event) {
                                    // Byte events skip chunkOf, which would copy the buffer before
                                    // returning it. Empty chunks are dropped on both paths, as
                                    // listeners are promised none.
                                    if (const auto *bytes = event.getIf<PcmChunk>()) {
                                        if (!bytes->empty())
                                            chunks.add(*bytes);
                                        return;
                                    }
                                    const PcmChunk chunk = chunkOf(event);
                                    if (!chunk.empty())
                                        chunks.add(chunk);
                                },
                            .onError =
                                [](const channels::MethodReply &error) {
                                    qCWarning(meetingsLog, "audio stream error %s: %s", error.errorCode.c_str(),
                                              error.errorMessage.value_or(std::string()).c_str());
                                },
                        });
    }

    channels::EventStreamListener listener;
    StreamController<PcmChunk> chunks;
};

ChannelAudioCapture::ChannelAudioCapture(channels::BinaryMessenger &messenger)
    : m_channel(messenger, channelName), m_hub(std::make_shared<Hub>(messenger))
{
}

ChannelAudioCapture::~ChannelAudioCapture() = default;

PcmChunk ChannelAudioCapture::chunkOf(const Value &event)
{
    if (const auto *bytes = event.getIf<PcmChunk>())
        return *bytes;
    PcmChunk chunk;
    if (const auto *list = event.getIf<channels::List>()) {
        chunk.reserve(list->size());
        // The cast keeps the low eight bits: 255 stays 255, 256 becomes 0 and -1 becomes 255.
        for (const Value &v : *list)
            chunk.push_back(static_cast<std::uint8_t>(channels::args::toInt(v)));
    }
    return chunk;
}

QCoro::Task<QList<AudioDevice>> ChannelAudioCapture::listDevices()
{
    QList<AudioDevice> devices;
    Value reply;
    try {
        reply = co_await invokeChannelMethod(m_channel, "listDevices");
    } catch (const std::exception &e) {
        // A failed call is logged and looks to the caller like a host without devices, as does a
        // reply that isn't a list.
        qCInfo(meetingsLog, "cannot list the audio devices: %s", e.what());
        co_return devices;
    }
    if (const auto *list = reply.getIf<channels::List>()) {
        for (const Value &element : *list) {
            // Elements that aren't maps are skipped, so one odd entry doesn't cost the rest of the
            // list.
            if (element.isMap())
                devices.append(AudioDevice::fromValue(element));
        }
    }
    co_return devices;
}

// The strings are taken by value because a coroutine may outlive the caller's arguments; its frame
// keeps its own copies.
QCoro::Task<> ChannelAudioCapture::start(QString inputId, QString outputId, QString source)
{
    channels::Map arguments{{Value("source"), Value(source.toStdString())},
                            {Value("inputId"), Value(inputId.toStdString())},
                            {Value("outputId"), Value(outputId.toStdString())}};
    const Value reply = co_await invokeChannelMethod(m_channel, "start", Value(std::move(arguments)));
    // Only an explicit false counts as a refusal; a null or any other reply passes as started.
    // Channel errors leave through the co_await above.
    if (reply.isBool() && !reply.get<bool>())
        throw AudioCaptureStateError(notStartedMessage);
}

QCoro::Task<> ChannelAudioCapture::pause()
{
    co_await invokeChannelMethod(m_channel, "pause");
}

QCoro::Task<> ChannelAudioCapture::resume()
{
    co_await invokeChannelMethod(m_channel, "resume");
}

QCoro::Task<> ChannelAudioCapture::stop()
{
    co_await invokeChannelMethod(m_channel, "stop");
}

QCoro::Task<int> ChannelAudioCapture::level()
{
    try {
        const Value reply = co_await invokeChannelMethod(m_channel, "level");
        // Truncates towards zero, so 37.9 gives 37. The finite check matters because converting
        // NaN or infinity to int is undefined; such values and non-numbers end at the 0 below.
        if (const auto number = channels::args::toNumber(reply); number && std::isfinite(*number))
            co_return static_cast<int>(std::trunc(*number));
    } catch (const std::exception &) {
        // An unreadable level reads as silence.
    }
    co_return 0;
}

PcmStream ChannelAudioCapture::pcm()
{
    // A weak pointer, so a stream or subscription that outlives the capture doesn't keep the Hub
    // alive. Listening after that returns an empty subscription.
    std::weak_ptr<Hub> weak = m_hub;
    return PcmStream([weak](PcmStream::OnChunk onChunk) -> Subscription {
        auto hub = weak.lock();
        if (!hub)
            return {};
        // Registered before the attachment, so a chunk that arrives as soon as the host is
        // attached already has a listener.
        auto inner = std::make_shared<Subscription>(hub->chunks.stream().listen(std::move(onChunk)));
        // The count includes the listener just added, so 1 means nobody was attached before. With
        // a second listener it is 2 and the existing attachment is reused.
        if (hub->chunks.listenerCount() == 1)
            hub->attach();
        return Subscription([weak, inner] {
            // Cancelled first, so the count below no longer includes this listener; at 0 the host
            // is detached, and a later listen attaches again.
            inner->cancel();
            if (auto hub = weak.lock(); hub && hub->chunks.listenerCount() == 0)
                hub->listener.cancel();
        });
    });
}

namespace {

// Keeps the in-process messenger (whose host side nobody serves) alive with the capture.
struct HostlessMessenger {
    // Declared before the messenger, whose initializer takes its address.
    QObject context;
    channels::InProcessMessenger messenger{channels::postOnEventLoop(&context)};
};

// The order of the bases matters: they are constructed left to right, so the messenger exists
// before ChannelAudioCapture receives its app side, and it is destroyed after the capture that
// refers to it.
class HostlessAudioCapture : private HostlessMessenger, public ChannelAudioCapture {
public:
    HostlessAudioCapture() : ChannelAudioCapture(messenger.appSide()) { }
};

} // namespace

std::shared_ptr<AudioCapture> makeHostlessAudioCapture()
{
    return std::make_shared<HostlessAudioCapture>();
}

} // namespace quillory
