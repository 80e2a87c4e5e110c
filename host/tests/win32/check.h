/*
 * Runs a table of named test functions in order and turns their failures into an exit code. The
 * check macros evaluate an expression and, on failure, raise a shared count and print the current
 * label, then let the test continue. The runner compares that count before and after each test to
 * choose PASS or FAIL. Tests may replace the label while they run, for example with the name of a
 * table row.
 */
#pragma once

// A small assertion harness for the Windows host tests, which run under Wine without the GUI
// toolkit. A failed check reports itself and the test goes on to its next check; the program
// exits with 1 if any check failed.

#include "quillory/channels/value.h"

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace quillory::test {

struct TestCase {
    const char *name;
    std::function<void()> run;
};

// The static inside an inline function gives one counter for the whole program, whichever source
// file reports the failure.
inline int &failureCount()
{
    static int failures = 0;
    return failures;
}

// Returns a reference so callers can assign a new label. Only the pointer is stored, so the text
// must outlive the checks made under it.
inline const char *&currentTest()
{
    static const char *name = "";
    return name;
}

inline void reportFailure(const char *file, int line, const std::string &what)
{
    ++failureCount();
    std::fprintf(stderr, "FAIL %s (%s:%d): %s\n", currentTest(), file, line, what.c_str());
    std::fflush(stderr);
}

// The first matching branch wins. A type with no narrow stream output, such as std::wstring or a
// vector, prints as "<value>", which is why such comparisons tend to use CHECK.
template<typename T> std::string show(const T &value)
{
    if constexpr (std::is_same_v<T, channels::Value>) {
        return value.toDebugString();
    } else if constexpr (requires(std::ostream & os) { os << value; }) {
        std::ostringstream os;
        os << value;
        return os.str();
    } else {
        return "<value>";
    }
}

inline int runTests(const std::vector<TestCase> &tests)
{
    for (const TestCase &test : tests) {
        currentTest() = test.name;
        const int before = failureCount();
        test.run();
        std::printf("%s %s\n", failureCount() == before ? "PASS" : "FAIL", test.name);
        std::fflush(stdout);
    }
    std::printf("%d test(s), %d failed check(s)\n", static_cast<int>(tests.size()), failureCount());
    return failureCount() == 0 ? 0 : 1;
}

} // namespace quillory::test

#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::quillory::test::reportFailure(__FILE__, __LINE__, #cond);                                                \
    } while (0)

// Binding to const references evaluates each argument once and keeps temporaries alive until the
// message is built.
#define CHECK_EQ(actual, expected)                                                                                     \
    do {                                                                                                               \
        const auto &check_a_ = (actual);                                                                               \
        const auto &check_e_ = (expected);                                                                             \
        if (!(check_a_ == check_e_))                                                                                   \
            ::quillory::test::reportFailure(__FILE__, __LINE__,                                                        \
                                            std::string(#actual " == " #expected ": got ")                             \
                                                + ::quillory::test::show(check_a_) + ", expected "                     \
                                                + ::quillory::test::show(check_e_));                                   \
    } while (0)
