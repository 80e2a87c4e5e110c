#pragma once

#include "api_error.h"
#include "work_pool.h"

#include <QCoroFuture>
#include <QtConcurrentRun>

#include <optional>
#include <type_traits>

namespace quillory::backend {

// Runs heavy file work (reading, analysing, rendering) on the work pool and awaits it, so
// other requests go on meanwhile. `inputBytes` (the size of the file or text worked on)
// chooses the lane. An ApiError thrown by the work reaches the caller as it was; running
// out of memory becomes a 422 for that file; any other failure becomes a 500. The memory the
// work freed is handed back to the system before the answer goes out.
template<typename Work> QCoro::Task<std::invoke_result_t<Work>> offThread(Work work, qint64 inputBytes = 0)
{
    using Value = std::invoke_result_t<Work>;
    struct Outcome {
        std::optional<Value> value;
        std::optional<ApiError> failure;
    };
    auto future = QtConcurrent::run(&WorkPool::forInput(inputBytes), [work = std::move(work)]() -> Outcome {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (const ApiError &error) {
            outcome.failure = error;
        } catch (const std::bad_alloc &) {
            outcome.failure = ApiError(422, QStringLiteral("unreadable_file"),
                                       QStringLiteral("The file needs more memory than the backend gives one file. "
                                                      "Save a smaller copy and import that."));
        } catch (const std::exception &error) {
            outcome.failure =
                ApiError(500, QStringLiteral("file_error"),
                         QStringLiteral("The file could not be processed: ") + QString::fromLocal8Bit(error.what()));
        }
        WorkPool::releaseMemory();
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.failure)
        throw *outcome.failure;
    co_return std::move(*outcome.value);
}

} // namespace quillory::backend
