#pragma once

#include "quillory/channels/standard_codec.h"

#include <optional>
#include <string>

namespace quillory::channels {

struct MethodCall {
    std::string method;
    Value arguments;
};

// A reply to a method call: a success envelope with its value, an error envelope (code,
// optional message, details) or the empty reply that means "not implemented".
struct MethodReply {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    Value result;
    std::string errorCode;
    std::optional<std::string> errorMessage;
    Value errorDetails;

    static MethodReply success(Value value = {});
    static MethodReply error(std::string code, std::optional<std::string> message = std::nullopt, Value details = {});
    static MethodReply notImplemented() { return {}; }

    bool isSuccess() const { return kind == Kind::success; }
    bool isError() const { return kind == Kind::error; }
    bool isNotImplemented() const { return kind == Kind::notImplemented; }
};

// The standard method codec: a call is the method name followed by its argument; a reply is
// an envelope byte (0 success, 1 error) and its values, or no bytes at all.
class StandardMethodCodec {
public:
    static Bytes encodeMethodCall(const MethodCall &call);
    static MethodCall decodeMethodCall(const Bytes &bytes);

    static Bytes encodeSuccessEnvelope(const Value &result);
    static Bytes encodeErrorEnvelope(const std::string &code, const std::optional<std::string> &message,
                                     const Value &details);
    static Bytes encodeReply(const MethodReply &reply);
    static MethodReply decodeReply(const Bytes &bytes);
};

} // namespace quillory::channels
