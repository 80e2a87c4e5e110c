#pragma once

#include "quillory/channels/binary_messenger.h"

#include <memory>

namespace quillory::channels {

// Joins the host side and the application side of one process. A message sent on one side
// reaches the other side's handler later, through `post`, and so does every reply: nothing
// is ever delivered re-entrantly inside send(). Messages for a channel without a handler are
// answered with the empty (not implemented) reply.
//
// `post` runs a task later on the owning event loop (for Qt: a queued invocation).
class InProcessMessenger {
public:
    using Task = std::function<void()>;
    using Post = std::function<void(Task)>;

    explicit InProcessMessenger(Post post);
    ~InProcessMessenger();
    InProcessMessenger(const InProcessMessenger &) = delete;
    InProcessMessenger &operator=(const InProcessMessenger &) = delete;

    BinaryMessenger &hostSide();
    BinaryMessenger &appSide();

private:
    struct Shared;
    class Endpoint;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<BinaryMessenger> m_host;
    std::unique_ptr<BinaryMessenger> m_app;
};

} // namespace quillory::channels
