#pragma once

#include <QCoroTask>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace quillory {

// A value that is set at most once, and that coroutines wait for with a time limit. Copies
// share the value, so a handler can hold one while its owner moves on to a new one. A waiter
// keeps the shared value alive and always resumes exactly once, on a later turn of the event
// loop: when the value is set or when its limit passes, whichever comes first.
template<typename T> class OneShot {
public:
    // False (and nothing changes) when a value was set before.
    bool complete(T value) const
    {
        if (m_state->value)
            return false;
        m_state->value = std::move(value);
        // Each waiter resumes from its own timer, so completion and time-out cannot both
        // resume it, and the completing code is never re-entered.
        for (Awaiter *waiter : m_state->waiters)
            waiter->timer->start(0);
        return true;
    }

    bool isCompleted() const { return m_state->value.has_value(); }

    // The value, once set; nullopt when `limit` passed first.
    QCoro::Task<std::optional<T>> wait(std::chrono::milliseconds limit) const { return _wait(m_state, limit); }

private:
    class Awaiter;
    struct State {
        std::optional<T> value;
        std::vector<Awaiter *> waiters;
    };

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, std::chrono::milliseconds limit)
            : m_state(std::move(state)), m_limit(limit)
        {
        }
        // Moved into the waiting coroutine before it suspends; never moved while waiting.
        Awaiter(Awaiter &&) noexcept = default;
        Awaiter &operator=(Awaiter &&) = delete;
        ~Awaiter()
        {
            if (m_state)
                _leave();
        }

        bool await_ready() const noexcept { return m_state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            m_handle = waiting;
            m_state->waiters.push_back(this);
            timer = std::make_unique<QTimer>();
            timer->setSingleShot(true);
            QObject::connect(timer.get(), &QTimer::timeout, [this] {
                _leave();
                m_handle.resume();
            });
            timer->start(std::max(m_limit, std::chrono::milliseconds(0)));
        }
        std::optional<T> await_resume() const { return m_state->value; }

        // Fires at the limit, or at once when the value is set.
        std::unique_ptr<QTimer> timer;

    private:
        void _leave()
        {
            auto &list = m_state->waiters;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }

        std::shared_ptr<State> m_state;
        std::chrono::milliseconds m_limit;
        std::coroutine_handle<> m_handle;
    };

    static QCoro::Task<std::optional<T>> _wait(std::shared_ptr<State> state, std::chrono::milliseconds limit)
    {
        co_return co_await Awaiter(std::move(state), limit);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace quillory
