#pragma once

#include "quillory/channels/method_channel.h"

#include <memory>

namespace quillory::channels {

// Sends events to the listener of an event channel as success or error envelopes.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void success(const Value &event) = 0;
    virtual void error(const std::string &code, const std::optional<std::string> &message = std::nullopt,
                       const Value &details = {}) = 0;
    virtual void endOfStream() = 0;
};

// The sending side of an event channel. The listener attaches with "listen" and detaches with
// "cancel"; the sink handed to onListen stays valid until onCancel or until the handler is
// replaced.
class EventChannel {
public:
    struct StreamHandler {
        std::function<void(const Value &arguments, std::shared_ptr<EventSink> sink)> onListen;
        std::function<void(const Value &arguments)> onCancel;
    };

    EventChannel(BinaryMessenger &messenger, std::string name);
    ~EventChannel();

    void setStreamHandler(StreamHandler handler);
    void clearStreamHandler();

private:
    struct State;
    BinaryMessenger &m_messenger;
    std::string m_name;
    std::shared_ptr<State> m_state;
};

// The listening side of an event channel.
class EventStreamListener {
public:
    struct Callbacks {
        std::function<void(const Value &event)> onEvent;
        std::function<void(const MethodReply &error)> onError;
        std::function<void()> onDone;
    };

    EventStreamListener(BinaryMessenger &messenger, std::string name);
    ~EventStreamListener();

    // Attaches: installs the event handler and sends "listen" with the arguments.
    void listen(const Value &arguments, Callbacks callbacks);
    // Detaches: removes the handler and sends "cancel". Does nothing when not listening.
    void cancel(const Value &arguments = {});
    bool listening() const { return m_listening; }

private:
    BinaryMessenger &m_messenger;
    std::string m_name;
    bool m_listening = false;
};

} // namespace quillory::channels
