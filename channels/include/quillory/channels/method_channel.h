#pragma once

#include "quillory/channels/binary_messenger.h"
#include "quillory/channels/method_codec.h"

#include <memory>

namespace quillory::channels {

// The answering side of one method call. Replies at most once; a result dropped without a
// reply answers with the error "no_reply" so that the caller is never left waiting.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply);
    MethodResult(MethodResult &&) noexcept = default;
    MethodResult &operator=(MethodResult &&) noexcept;
    MethodResult(const MethodResult &) = delete;
    MethodResult &operator=(const MethodResult &) = delete;
    ~MethodResult();

    void success(const Value &value = {});
    void error(const std::string &code, const std::optional<std::string> &message = std::nullopt,
               const Value &details = {});
    void notImplemented();
    void reply(const MethodReply &reply);
    bool replied() const { return !m_reply; }

private:
    void send(Bytes bytes);
    BinaryReply m_reply;
};

using MethodCallHandler = std::function<void(const MethodCall &call, MethodResult result)>;
using MethodReplyCallback = std::function<void(MethodReply reply)>;

// A named method channel over a messenger, usable in both directions.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger &messenger, std::string name);

    const std::string &name() const { return m_name; }

    // Sends a call; `onReply` (optional) receives the decoded reply. A reply that does not
    // decode arrives as an error with code "codec_error".
    void invokeMethod(const std::string &method, const Value &arguments = {}, MethodReplyCallback onReply = {});

    // Installs the handler for calls from the other side; an empty handler removes it, after
    // which calls are answered as not implemented.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger &m_messenger;
    std::string m_name;
};

} // namespace quillory::channels
