/*
 * Creates the two thread pools on first use, picks one by input size, and hands freed heap memory
 * back through glibc's malloc_trim().
 */
#include "work_pool.h"

#include <QTimer>
#include <QtGlobal>

#include <malloc.h>

namespace quillory::backend {

namespace {

QThreadPool *makePool(int threads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    // Threads that have been idle a while go, with their memory arenas.
    pool->setExpiryTimeout(10000);
    return pool;
}

} // namespace

QThreadPool &WorkPool::large()
{
    // Held by pointer and not deleted here, so no pool destructor waits for running threads at
    // exit.
    static QThreadPool *pool = [] {
        bool ok = false;
        const int configured = qEnvironmentVariableIntValue("QUILLORY_FILE_WORKERS", &ok);
        return makePool(ok && configured > 0 ? qMin(configured, 16) : 2);
    }();
    return *pool;
}

QThreadPool &WorkPool::small()
{
    static QThreadPool *pool = makePool(2);
    return *pool;
}

QThreadPool &WorkPool::forInput(qint64 inputBytes)
{
    return inputBytes <= kSmallInputBytes ? small() : large();
}

void WorkPool::releaseMemory()
{
    malloc_trim(0);
}

void WorkPool::releaseMemorySoon()
{
    // A plain flag without a lock, and the timer needs an event loop: call this from one thread
    // that runs one.
    static bool pending = false;
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(300, [] {
        pending = false;
        QThreadPool::globalInstance()->start([] { malloc_trim(0); });
    });
}

} // namespace quillory::backend
