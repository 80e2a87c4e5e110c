#pragma once

// Timing marks for the benchmarks: with QUILLORY_TRACE set, `trace("first-frame")` prints
// "quillory-trace first-frame <ms>" to stderr, <ms> read from the monotonic clock that every
// process of the machine shares, so a benchmark can put its own marks beside them.

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace quillory::channels {

inline bool tracing()
{
    static const bool on = [] {
        const char *value = std::getenv("QUILLORY_TRACE");
        return value && *value && *value != '0';
    }();
    return on;
}

inline double monotonicMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline void trace(const char *event)
{
    if (!tracing())
        return;
    std::fprintf(stderr, "quillory-trace %s %.3f\n", event, monotonicMs());
    std::fflush(stderr);
}

} // namespace quillory::channels
