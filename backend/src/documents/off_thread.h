#pragma once

#include "api_error.h"

#include <QCoroFuture>
#include <QtConcurrentRun>

#include <optional>
#include <type_traits>

namespace quillory::backend {

// Runs heavy file work (reading, analysing, rendering) on the thread pool and awaits it,
// so other requests go on meanwhile. An ApiError thrown by the work reaches the caller
// as it was; any other failure becomes a 500.
template<typename Work> QCoro::Task<std::invoke_result_t<Work>> offThread(Work work)
{
    using Value = std::invoke_result_t<Work>;
    struct Outcome {
        std::optional<Value> value;
        std::optional<ApiError> failure;
    };
    auto future = QtConcurrent::run([work = std::move(work)]() -> Outcome {
        try {
            return {work(), std::nullopt};
        } catch (const ApiError &error) {
            return {std::nullopt, error};
        } catch (const std::exception &error) {
            return {
                std::nullopt,
                ApiError(500, QStringLiteral("file_error"),
                         QStringLiteral("The file could not be processed: ") + QString::fromLocal8Bit(error.what()))};
        }
    });
    Outcome outcome = co_await future;
    if (outcome.failure)
        throw *outcome.failure;
    co_return std::move(*outcome.value);
}

} // namespace quillory::backend
