/*
 * Turns typed method calls into bytes for a BinaryMessenger and turns the answers back into
 * MethodReply values. On the calling side invokeMethod encodes the call and decodes the reply; on
 * the handling side the incoming bytes are decoded and passed on with a MethodResult. That object
 * answers at most once, and sends a no_reply error if it is destroyed or overwritten while still
 * pending.
 */
#include "quillory/channels/method_channel.h"

namespace quillory::channels {

MethodResult::MethodResult(BinaryReply reply) : m_reply(std::move(reply))
{
}

MethodResult &MethodResult::operator=(MethodResult &&other) noexcept
{
    if (this != &other) {
        // Overwriting a pending result would leave its caller waiting, so that call is answered
        // first.
        if (m_reply)
            error("no_reply", "The handler finished without a reply.");
        m_reply = std::move(other.m_reply);
        other.m_reply = nullptr;
    }
    return *this;
}

MethodResult::~MethodResult()
{
    if (m_reply)
        error("no_reply", "The handler finished without a reply.");
}

void MethodResult::send(Bytes bytes)
{
    if (!m_reply)
        return;
    // The member is emptied before the call, so an answer given from inside the reply is ignored,
    // and the local keeps the callable alive if the reply destroys this object.
    BinaryReply reply = std::move(m_reply);
    m_reply = nullptr;
    reply(std::move(bytes));
}

void MethodResult::success(const Value &value)
{
    send(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string &code, const std::optional<std::string> &message, const Value &details)
{
    send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented()
{
    send({});
}

void MethodResult::reply(const MethodReply &reply)
{
    send(StandardMethodCodec::encodeReply(reply));
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

void MethodChannel::invokeMethod(const std::string &method, const Value &arguments, MethodReplyCallback onReply)
{
    BinaryReply reply;
    if (onReply) {
        // Captures the callback but not the channel, so the channel may be gone before the reply
        // arrives.
        reply = [onReply = std::move(onReply)](Bytes bytes) {
            MethodReply decoded;
            try {
                decoded = StandardMethodCodec::decodeReply(bytes);
            } catch (const CodecError &e) {
                decoded = MethodReply::error("codec_error", std::string("Malformed reply: ") + e.what());
            }
            // Called outside the try, so a CodecError thrown by the callback is not mistaken for a
            // malformed reply.
            onReply(std::move(decoded));
        };
    }
    m_messenger.send(m_name, StandardMethodCodec::encodeMethodCall({method, arguments}), std::move(reply));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    // Wrapped in the lambda below, an empty handler would look like a set one.
    if (!handler) {
        m_messenger.setMessageHandler(m_name, nullptr);
        return;
    }
    m_messenger.setMessageHandler(m_name, [handler = std::move(handler)](const Bytes &message, BinaryReply reply) {
        MethodResult result(reply ? std::move(reply) : BinaryReply([](Bytes) {}));
        MethodCall call;
        try {
            call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError &e) {
            result.error("codec_error", std::string("Malformed method call: ") + e.what());
            return;
        }
        handler(call, std::move(result));
    });
}

} // namespace quillory::channels
