#pragma once

#include "quillory/channels/method_channel.h"

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillory {

// An error envelope from the other side of a channel.
class PlatformException : public std::runtime_error {
public:
    PlatformException(std::string code, std::optional<std::string> message, channels::Value details);
    const std::string &code() const { return m_code; }
    const std::optional<std::string> &message() const { return m_message; }
    const channels::Value &details() const { return m_details; }

private:
    std::string m_code;
    std::optional<std::string> m_message;
    channels::Value m_details;
};

// The other side has no implementation for the method (the empty reply).
class MissingPluginException : public std::runtime_error {
public:
    MissingPluginException(const std::string &channel, const std::string &method);
};

// A reply whose value does not have the shape the caller needs.
class ChannelFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
// Resumes the awaiting coroutine when the reply arrives. Replies always arrive later on the
// event loop, so resuming from the reply callback never re-enters the caller.
struct ReplyAwaiter {
    struct State {
        std::optional<channels::MethodReply> reply;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state;

    bool await_ready() const noexcept { return state->reply.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
    channels::MethodReply await_resume() { return std::move(*state->reply); }
};
} // namespace detail

// Sends a call and waits for its reply without decoding it further.
detail::ReplyAwaiter sendCall(channels::MethodChannel &channel, const std::string &method,
                              const channels::Value &arguments = {});

// Sends a call and returns the success value; an error envelope throws PlatformException,
// the empty reply throws MissingPluginException.
QCoro::Task<channels::Value> invokeChannelMethod(channels::MethodChannel &channel, std::string method,
                                                 channels::Value arguments = {});

} // namespace quillory
