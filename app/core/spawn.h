#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace quillory {

// Starts a coroutine without waiting for it. A failure is logged with `what` instead of being
// lost (or ending the process); the task runs on even if `context` goes away, so every task
// must check that its objects still exist after each wait.
void spawnDetached(QObject *context, QCoro::Task<> task, const QString &what);

} // namespace quillory
