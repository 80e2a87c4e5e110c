/*
 * Turns the callback of a channel call into something a coroutine can await. sendCall passes the
 * reply through a small state shared between callback and awaiter; invokeChannelMethod waits for
 * it and maps the reply's kind to a value or an exception.
 */
#include "core/channel_call.h"

namespace quillory {

PlatformException::PlatformException(std::string code, std::optional<std::string> message, channels::Value details)
    : std::runtime_error("PlatformException(" + code + ", " + message.value_or("null") + ")"),
      m_code(std::move(code)),
      m_message(std::move(message)),
      m_details(std::move(details))
{
}

MissingPluginException::MissingPluginException(const std::string &channel, const std::string &method)
    : std::runtime_error("No implementation found for method " + method + " on channel " + channel)
{
}

detail::ReplyAwaiter sendCall(channels::MethodChannel &channel, const std::string &method,
                              const channels::Value &arguments)
{
    auto state = std::make_shared<detail::ReplyAwaiter::State>();
    channel.invokeMethod(method, arguments, [state](channels::MethodReply reply) {
        // Store first, resume second: await_resume dereferences the reply. If nobody waits yet,
        // the handle is empty and a later await_ready finds the reply and skips suspending.
        state->reply = std::move(reply);
        if (auto waiter = std::exchange(state->waiter, {}))
            waiter.resume();
    });
    return detail::ReplyAwaiter{state};
}

QCoro::Task<channels::Value> invokeChannelMethod(channels::MethodChannel &channel, std::string method,
                                                 channels::Value arguments)
{
    // Copied before the wait, so building the final exception does not touch the channel again.
    const std::string channelName = channel.name();
    channels::MethodReply reply = co_await sendCall(channel, method, arguments);
    switch (reply.kind) {
    case channels::MethodReply::Kind::success:
        co_return std::move(reply.result);
    case channels::MethodReply::Kind::error:
        throw PlatformException(reply.errorCode, reply.errorMessage, reply.errorDetails);
    case channels::MethodReply::Kind::notImplemented:
        break;
    }
    throw MissingPluginException(channelName, method);
}

} // namespace quillory
