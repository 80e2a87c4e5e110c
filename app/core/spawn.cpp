/*
 * Runs a task detached from its caller, inside a wrapper coroutine that catches whatever the task
 * throws and logs it.
 */
#include "core/spawn.h"
#include "core/log_categories.h"

#include <QtDebug>

#include <exception>

namespace quillory {

namespace {

// Task and label are taken by value, so they live in the coroutine frame across the wait.
QCoro::Task<> guarded(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qCWarning(tasksLog, "%s failed: %s", qPrintable(what), e.what());
    } catch (...) {
        qCWarning(tasksLog, "%s failed", qPrintable(what));
    }
}

} // namespace

void spawnDetached(QObject *context, QCoro::Task<> task, const QString &what)
{
    QCoro::connect(guarded(std::move(task), what), context, [] {});
}

} // namespace quillory
