/*
 * Carries a stream of events over one named channel, with both directions sharing that name. The
 * listener installs its message handler and then calls "listen"; the sending side answers by
 * creating a sink and handing it to onListen. Each event travels as a reply envelope, and an empty
 * message marks the end of the stream. "cancel", a new "listen", or replacing or clearing the
 * handler deactivates the current sink before onCancel runs.
 */
#include "quillory/channels/event_channel.h"

namespace quillory::channels {

namespace {

// Handler code may keep its shared pointer after the subscription ends, so m_active, not the
// object's lifetime, decides whether anything is sent. The messenger is held by reference and must
// outlive every kept sink.
class ChannelSink final : public EventSink {
public:
    ChannelSink(BinaryMessenger &messenger, std::string name) : m_messenger(messenger), m_name(std::move(name)) { }

    void success(const Value &event) override
    {
        if (m_active)
            m_messenger.send(m_name, StandardMethodCodec::encodeSuccessEnvelope(event));
    }
    void error(const std::string &code, const std::optional<std::string> &message, const Value &details) override
    {
        if (m_active)
            m_messenger.send(m_name, StandardMethodCodec::encodeErrorEnvelope(code, message, details));
    }
    // Only the first call sends the empty message. The channel's State still holds the sink
    // afterwards, so a later cancel still reaches onCancel.
    void endOfStream() override
    {
        if (m_active)
            m_messenger.send(m_name, {});
        m_active = false;
    }
    void deactivate() { m_active = false; }

private:
    BinaryMessenger &m_messenger;
    std::string m_name;
    bool m_active = true;
};

} // namespace

struct EventChannel::State {
    StreamHandler handler;
    std::shared_ptr<ChannelSink> sink;

    // The sink is switched off and dropped before onCancel runs, so events sent from inside
    // onCancel are discarded and a nested call returns at once. Without a sink, onCancel is not
    // called.
    void cancelActive(const Value &arguments)
    {
        if (!sink)
            return;
        sink->deactivate();
        sink.reset();
        if (handler.onCancel)
            handler.onCancel(arguments);
    }
};

EventChannel::EventChannel(BinaryMessenger &messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name)), m_state(std::make_shared<State>())
{
}

EventChannel::~EventChannel()
{
    clearStreamHandler();
}

void EventChannel::setStreamHandler(StreamHandler handler)
{
    // Must precede the assignment below, so that the old handler's onCancel, not the new one's,
    // ends the old subscription.
    m_state->cancelActive({});
    m_state->handler = std::move(handler);
    MethodChannel channel(m_messenger, m_name);
    // A weak reference keeps the installed callback from extending the life of State; once the
    // channel is gone, calls are answered as not implemented.
    std::weak_ptr<State> weak = m_state;
    BinaryMessenger *messenger = &m_messenger;
    std::string name = m_name;
    channel.setMethodCallHandler([weak, messenger, name](const MethodCall &call, MethodResult result) {
        auto state = weak.lock();
        if (!state) {
            result.notImplemented();
            return;
        }
        if (call.method == "listen") {
            // A second listen replaces the first listener, as a fresh subscription.
            state->cancelActive(call.arguments);
            state->sink = std::make_shared<ChannelSink>(*messenger, name);
            // Answered before onListen, which may already send events through the sink.
            result.success();
            if (state->handler.onListen)
                state->handler.onListen(call.arguments, state->sink);
        } else if (call.method == "cancel") {
            state->cancelActive(call.arguments);
            result.success();
        } else {
            result.notImplemented();
        }
    });
}

void EventChannel::clearStreamHandler()
{
    m_state->cancelActive({});
    m_state->handler = {};
    m_messenger.setMessageHandler(m_name, nullptr);
}

EventStreamListener::EventStreamListener(BinaryMessenger &messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

EventStreamListener::~EventStreamListener()
{
    cancel();
}

void EventStreamListener::listen(const Value &arguments, Callbacks callbacks)
{
    if (m_listening)
        cancel();
    // The message handler goes in before "listen" is sent, so events sent straight from onListen
    // find a receiver.
    m_listening = true;
    m_messenger.setMessageHandler(m_name, [callbacks](const Bytes &message, BinaryReply reply) {
        if (reply)
            reply({});
        // Must be checked before decoding, since an empty reply would otherwise read as "not
        // implemented" rather than as the end of the stream.
        if (message.empty()) {
            if (callbacks.onDone)
                callbacks.onDone();
            return;
        }
        MethodReply event;
        try {
            event = StandardMethodCodec::decodeReply(message);
        } catch (const CodecError &e) {
            event = MethodReply::error("codec_error", std::string("Malformed event: ") + e.what());
        }
        if (event.isSuccess()) {
            if (callbacks.onEvent)
                callbacks.onEvent(event.result);
        } else if (callbacks.onError) {
            callbacks.onError(event);
        }
    });
    MethodChannel(m_messenger, m_name)
        .invokeMethod("listen", arguments, [onError = callbacks.onError](MethodReply reply) {
            // A refused "listen" reaches onError too, including the not implemented reply, which
            // carries no error code.
            if (!reply.isSuccess() && onError)
                onError(reply);
        });
}

void EventStreamListener::cancel(const Value &arguments)
{
    if (!m_listening)
        return;
    m_listening = false;
    m_messenger.setMessageHandler(m_name, nullptr);
    MethodChannel(m_messenger, m_name).invokeMethod("cancel", arguments);
}

} // namespace quillory::channels
