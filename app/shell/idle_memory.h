#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quillory {

// Gives the pages that finished work freed back to the system. The C library keeps freed
// heap memory in its arenas for reuse, so without this the orb would hold, all day, the
// memory that start-up or a closed panel once needed. Returns whether anything was given back
// (always false where the C library offers no way to do it).
bool releaseFreedHeap();

// Releases freed memory once the assistant rests: a while after the first frame and after a
// panel closes. Several reasons within the delay lead to one release.
class IdleMemoryRelease : public QObject {
    Q_OBJECT
public:
    using Release = std::function<void()>;

    explicit IdleMemoryRelease(
        QObject *parent = nullptr, std::chrono::milliseconds delay = std::chrono::seconds(3),
        Release release = [] { releaseFreedHeap(); });

    // The assistant came to rest (the first frame is up, a panel closed): release after the
    // delay, unless work starts again first.
    void rest();

    // Whether the assistant rests, from whether a panel is open: a change to resting is a
    // rest(); a change to working (a panel opened) holds a pending release until the next rest.
    void setResting(bool resting);

private:
    void work();

    QTimer m_timer;
    Release m_release;
    bool m_resting = false;
};

} // namespace quillory
