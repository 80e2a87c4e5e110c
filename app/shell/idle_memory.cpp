#include "shell/idle_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillory {

bool releaseFreedHeap()
{
#if defined(__GLIBC__)
    // Trims every arena, including the render thread's, and returns free pages inside the
    // heap as well as at its end.
    return malloc_trim(0) == 1;
#else
    return false;
#endif
}

IdleMemoryRelease::IdleMemoryRelease(QObject *parent, std::chrono::milliseconds delay, Release release)
    : QObject(parent), m_release(std::move(release))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_release)
            m_release();
    });
}

void IdleMemoryRelease::rest()
{
    m_resting = true;
    m_timer.start();
}

void IdleMemoryRelease::work()
{
    m_resting = false;
    m_timer.stop();
}

void IdleMemoryRelease::setResting(bool resting)
{
    if (resting == m_resting)
        return;
    if (resting)
        rest();
    else
        work();
}

} // namespace quillory
