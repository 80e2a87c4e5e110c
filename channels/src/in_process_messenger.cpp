/*
 * Connects two message endpoints inside one process through a shared table of handlers, kept by
 * side and channel name. A send becomes a task for the supplied post function, and the receiving
 * handler is looked up only when that task runs, so a handler set after the send can still get the
 * message. Replies go back through the same post function. Endpoints and queued tasks hold the
 * shared state weakly and do nothing once the messenger is gone.
 */
#include "quillory/channels/in_process_messenger.h"

#include <map>

namespace quillory::channels {

struct InProcessMessenger::Shared {
    Post post;
    std::map<std::string, BinaryMessageHandler> handlers[2];
};

class InProcessMessenger::Endpoint final : public BinaryMessenger {
public:
    Endpoint(std::weak_ptr<Shared> shared, int side) : m_shared(std::move(shared)), m_side(side) { }

    void send(const std::string &channel, Bytes message, BinaryReply reply) override
    {
        auto shared = m_shared.lock();
        if (!shared)
            return;
        std::weak_ptr<Shared> weak = shared;
        // Side 0 sends to 1 and side 1 to 0, so the numbers given to the two endpoints must stay 0
        // and 1.
        const int target = 1 - m_side;
        shared->post([weak, target, channel, message = std::move(message), reply = std::move(reply)]() mutable {
            // The lock also keeps the handler table alive if the handler destroys the messenger
            // while it runs.
            auto shared = weak.lock();
            if (!shared)
                return;
            // The reply, too, reaches its caller later on the loop and at most once.
            BinaryReply deferred;
            if (reply) {
                deferred = [weak, reply = std::move(reply)](Bytes bytes) mutable {
                    if (!reply)
                        return;
                    auto shared = weak.lock();
                    if (!shared)
                        return;
                    shared->post(
                        [reply = std::move(reply), bytes = std::move(bytes)]() mutable { reply(std::move(bytes)); });
                    // A moved-from callable need not test empty, so it is cleared for the check
                    // above that ignores a second reply.
                    reply = nullptr;
                };
            }
            auto it = shared->handlers[target].find(channel);
            if (it == shared->handlers[target].end() || !it->second) {
                // Empty bytes are what the method codec decodes as "not implemented".
                if (deferred)
                    deferred({});
                return;
            }
            // Copy: the handler may replace itself while it runs.
            BinaryMessageHandler handler = it->second;
            handler(message, std::move(deferred));
        });
    }

    void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) override
    {
        auto shared = m_shared.lock();
        if (!shared)
            return;
        if (handler)
            shared->handlers[m_side][channel] = std::move(handler);
        else
            shared->handlers[m_side].erase(channel);
    }

private:
    std::weak_ptr<Shared> m_shared;
    int m_side;
};

InProcessMessenger::InProcessMessenger(Post post) : m_shared(std::make_shared<Shared>())
{
    m_shared->post = std::move(post);
    m_host = std::make_unique<Endpoint>(m_shared, 0);
    m_app = std::make_unique<Endpoint>(m_shared, 1);
}

InProcessMessenger::~InProcessMessenger() = default;

BinaryMessenger &InProcessMessenger::hostSide()
{
    return *m_host;
}

BinaryMessenger &InProcessMessenger::appSide()
{
    return *m_app;
}

} // namespace quillory::channels
