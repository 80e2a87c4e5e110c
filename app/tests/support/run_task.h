#pragma once

// Runs a coroutine to completion in a nested event loop and hands back its result or
// rethrows its exception. (QCoro::waitFor never returns when the task throws.)

#include <QCoroTask>

#include <exception>
#include <optional>

namespace quillory::testing {

template<typename T> T runTask(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(runner());
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void runTask(QCoro::Task<> &&task)
{
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(runner());
    if (error)
        std::rethrow_exception(error);
}

} // namespace quillory::testing
