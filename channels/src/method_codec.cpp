/*
 * Lays out method calls and replies as sequences of standard-codec values. A call is the method
 * name followed by the arguments. A reply is either empty, meaning not implemented, or starts with
 * an envelope byte: 0 is followed by the result, 1 by error code, message and details. The
 * decoders move one offset through the values and throw CodecError on wrong types or leftover
 * bytes.
 */
#include "quillory/channels/method_codec.h"

namespace quillory::channels {

namespace {
// These bytes are part of the wire format, so both ends of a channel must agree on them.
constexpr std::uint8_t successEnvelope = 0;
constexpr std::uint8_t errorEnvelope = 1;
}

MethodReply MethodReply::success(Value value)
{
    MethodReply r;
    r.kind = Kind::success;
    r.result = std::move(value);
    return r;
}

MethodReply MethodReply::error(std::string code, std::optional<std::string> message, Value details)
{
    MethodReply r;
    r.kind = Kind::error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall &call)
{
    // Method "m" with null arguments becomes 7 1 109 0: a string of length one, then a null.
    Bytes out;
    StandardMessageCodec::encodeTo(Value(call.method), out);
    StandardMessageCodec::encodeTo(call.arguments, out);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const Bytes &bytes)
{
    // decodeFrom moves the offset past the value it read, so the second call starts where the
    // first one ended.
    std::size_t offset = 0;
    Value method = StandardMessageCodec::decodeFrom(bytes.data(), bytes.size(), offset);
    if (!method.isString())
        throw CodecError("method name is not a string");
    Value arguments = StandardMessageCodec::decodeFrom(bytes.data(), bytes.size(), offset);
    if (offset != bytes.size())
        throw CodecError("trailing bytes after the method call");
    return {method.get<std::string>(), std::move(arguments)};
}

Bytes StandardMethodCodec::encodeSuccessEnvelope(const Value &result)
{
    // Even a null result gives two bytes, 0 0, which keeps it distinct from the empty
    // not-implemented reply.
    Bytes out{successEnvelope};
    StandardMessageCodec::encodeTo(result, out);
    return out;
}

Bytes StandardMethodCodec::encodeErrorEnvelope(const std::string &code, const std::optional<std::string> &message,
                                               const Value &details)
{
    Bytes out{errorEnvelope};
    StandardMessageCodec::encodeTo(Value(code), out);
    // A missing message is written as null, so the details are still the third value.
    StandardMessageCodec::encodeTo(message ? Value(*message) : Value(), out);
    StandardMessageCodec::encodeTo(details, out);
    return out;
}

Bytes StandardMethodCodec::encodeReply(const MethodReply &reply)
{
    switch (reply.kind) {
    case MethodReply::Kind::success:
        return encodeSuccessEnvelope(reply.result);
    case MethodReply::Kind::error:
        return encodeErrorEnvelope(reply.errorCode, reply.errorMessage, reply.errorDetails);
    case MethodReply::Kind::notImplemented:
        break;
    }
    return {};
}

MethodReply StandardMethodCodec::decodeReply(const Bytes &bytes)
{
    // Must come before the envelope byte is read, since an empty reply has none.
    if (bytes.empty())
        return MethodReply::notImplemented();
    const std::uint8_t *data = bytes.data();
    std::size_t offset = 1;
    MethodReply reply;
    if (bytes[0] == successEnvelope) {
        reply = MethodReply::success(StandardMessageCodec::decodeFrom(data, bytes.size(), offset));
    } else if (bytes[0] == errorEnvelope) {
        // The reading order must match encodeErrorEnvelope.
        Value code = StandardMessageCodec::decodeFrom(data, bytes.size(), offset);
        Value message = StandardMessageCodec::decodeFrom(data, bytes.size(), offset);
        Value details = StandardMessageCodec::decodeFrom(data, bytes.size(), offset);
        if (!code.isString())
            throw CodecError("error code is not a string");
        // Null becomes an absent message, while an empty string stays a present one.
        if (!message.isString() && !message.isNull())
            throw CodecError("error message is neither a string nor null");
        reply = MethodReply::error(code.get<std::string>(),
                                   message.isString() ? std::optional(message.get<std::string>()) : std::nullopt,
                                   std::move(details));
    } else {
        throw CodecError("unknown reply envelope");
    }
    // Covers both envelopes: for 0 0 0 the result ends at offset 2 of 3, so the reply is refused.
    if (offset != bytes.size())
        throw CodecError("trailing bytes after the reply");
    return reply;
}

} // namespace quillory::channels
