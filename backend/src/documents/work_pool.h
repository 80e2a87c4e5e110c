#pragma once

#include <QThreadPool>

namespace quillory::backend {

// The threads that read, analyse and render user files (and run the PDF reader's helper
// processes). Two lanes, each with a few threads, so that memory and cores stay bounded
// however many files arrive at once: small inputs go to their own lane and never wait
// behind large ones. Requests that touch no file never use either.
//
// QUILLORY_FILE_WORKERS sets the threads of the large lane (2 unless set, at most 16).
class WorkPool {
public:
    // Inputs up to this size are small.
    static constexpr qint64 kSmallInputBytes = 256 * 1024;
    // For work whose input is not known in advance (a meeting's transcript, say).
    static constexpr qint64 kUnknownInput = kSmallInputBytes + 1;

    static QThreadPool &forInput(qint64 inputBytes);
    static QThreadPool &large();
    static QThreadPool &small();

    // Gives the memory a finished file left free back to the system.
    static void releaseMemory();
    // The same a little later, on another thread (once for a burst of calls): for large
    // requests whose buffers are freed on the event loop.
    static void releaseMemorySoon();
};

} // namespace quillory::backend
