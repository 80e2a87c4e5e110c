#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillory::bench {

// Seconds taken by one call of f.
template<typename F> double secondsOf(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Mean seconds per call, repeating until at least minSeconds have passed.
template<typename F> double meanSeconds(F &&f, double minSeconds = 0.05)
{
    int calls = 0;
    double total = 0;
    do {
        total += secondsOf(f);
        ++calls;
    } while (total < minSeconds);
    return total / calls;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One line per case: the baseline and the operation (medians over the runs), and the
// ratio of the two with its spread over the runs. Each run measures both, so a busy
// machine slows both sides alike.
struct CaseResult {
    std::string name;
    std::string baselineName;
    std::vector<double> baseline; // seconds per run
    std::vector<double> operation;

    void print() const
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < baseline.size(); ++i)
            ratios.push_back(operation[i] / baseline[i]);
        std::printf("%-34s %10.3f ms %10.3f ms   ratio %8.2f  (min %.2f, max %.2f, %zu runs)  baseline: %s\n",
                    name.c_str(), median(baseline) * 1e3, median(operation) * 1e3, median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    ratios.size(), baselineName.c_str());
    }
};

inline int runsFromArgs(int argc, char **argv, int fallback)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : fallback;
    return runs > 0 ? runs : fallback;
}

inline void printHeader()
{
    std::printf("%-34s %13s %13s\n", "case", "baseline", "operation");
}

} // namespace quillory::bench
