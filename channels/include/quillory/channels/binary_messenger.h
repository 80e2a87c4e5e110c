#pragma once

#include "quillory/channels/value.h"

#include <functional>
#include <string>

namespace quillory::channels {

// Receives the reply to a message; an empty byte list means that no handler answered.
using BinaryReply = std::function<void(Bytes reply)>;
using BinaryMessageHandler = std::function<void(const Bytes &message, BinaryReply reply)>;

// One side of a set of named channels. Messages and replies are opaque bytes; the codecs
// give them meaning.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    virtual void send(const std::string &channel, Bytes message, BinaryReply reply = {}) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) = 0;
};

} // namespace quillory::channels
