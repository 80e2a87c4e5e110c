/*
 * Delivers values from one controller to its listeners through a state object shared by the
 * controller and its streams. Listening adds an entry to that state and returns a move-only
 * subscription whose cancel function erases it again. Destroying a controller does not close its
 * stream, so onDone is called only after close().
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace quillory {

// A cancellable listener registration. Cancelling (or destroying the subscription) stops
// further deliveries; the subscription may outlive its stream.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) { }
    // A moved-from std::function may still hold its target; the exchange empties the source, so
    // only one subscription can cancel the registration.
    Subscription(Subscription &&other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) { }
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            // The registration held so far must end before it is overwritten, or its listener
            // would stay in the stream with nothing left to remove it.
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        // Emptied before the call, so a second or nested cancel finds nothing to do.
        if (auto c = std::exchange(m_cancel, {}))
            c();
    }
    bool active() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

namespace detail {
template<typename... Args> struct StreamState {
    struct Listener {
        std::function<void(const Args &...)> onData;
        std::function<void()> onDone;
    };
    // Ordered by id, so listeners are called in the order they registered.
    std::map<int, Listener> listeners;
    // Counts up without reusing ids, so a late cancel cannot erase a newer listener.
    int nextId = 0;
    bool closed = false;
};
} // namespace detail

// A read-only view of a broadcast stream: any number of listeners, no buffering for late
// listeners. Listening to a closed stream calls onDone at once.
template<typename... Args> class Stream {
public:
    Stream() = default;
    explicit Stream(std::shared_ptr<detail::StreamState<Args...>> state) : m_state(std::move(state)) { }

    [[nodiscard]] Subscription listen(std::function<void(const Args &...)> onData,
                                      std::function<void()> onDone = {}) const
    {
        // A default-constructed stream has no state and counts as closed.
        if (!m_state || m_state->closed) {
            if (onDone)
                onDone();
            return {};
        }
        const int id = m_state->nextId++;
        m_state->listeners.emplace(
            id, typename detail::StreamState<Args...>::Listener{std::move(onData), std::move(onDone)});
        // Weak, so a subscription neither keeps the state alive nor touches it once it is gone.
        std::weak_ptr<detail::StreamState<Args...>> weak = m_state;
        return Subscription([weak, id] {
            if (auto state = weak.lock())
                state->listeners.erase(id);
        });
    }

    bool isClosed() const { return !m_state || m_state->closed; }

private:
    std::shared_ptr<detail::StreamState<Args...>> m_state;
};

// The writing side of a broadcast stream.
template<typename... Args> class StreamController {
public:
    StreamController() : m_state(std::make_shared<detail::StreamState<Args...>>()) { }

    Stream<Args...> stream() const { return Stream<Args...>(m_state); }

    void add(const Args &...args)
    {
        if (m_state->closed)
            return;
        // Listeners may cancel themselves (or others) while being called.
        auto snapshot = m_state->listeners;
        for (auto &[id, listener] : snapshot) {
            // The live map decides: a listener cancelled earlier in this round is skipped, as are
            // the remaining ones if a callback closes the stream. One added during the round is
            // not in the snapshot and first gets the next value.
            if (m_state->listeners.count(id) && listener.onData)
                listener.onData(args...);
        }
    }

    void close()
    {
        if (m_state->closed)
            return;
        // Set before the callbacks, so listening again from an onDone is answered as closed
        // instead of registering.
        m_state->closed = true;
        auto listeners = std::exchange(m_state->listeners, {});
        for (auto &[id, listener] : listeners) {
            if (listener.onDone)
                listener.onDone();
        }
    }

    bool isClosed() const { return m_state->closed; }
    std::size_t listenerCount() const { return m_state->listeners.size(); }

private:
    std::shared_ptr<detail::StreamState<Args...>> m_state;
};

} // namespace quillory
