#pragma once
// Plain wall-clock averages for the ratios the benchmark programs print after Google Benchmark's own runs.
#include <chrono>

namespace bench_support {

template <typename Work>
double averageSeconds(int runs, Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; i++) work(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

inline double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench_support
