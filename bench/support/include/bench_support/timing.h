#pragma once
// Plain wall-clock averages for the ratios the benchmark programs print after Google Benchmark's own runs.
#include <algorithm>
#include <chrono>
#include <vector>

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

// The median of repeated measurements with their smallest and largest: a wide range says the machine was noisy.
struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return {};
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    return {median, values.front(), values.back()};
}

struct PairedRatio {
    Spread a, b, ratio;  // seconds per call of each side, and a / b round by round
};

// Times `a` and `b` in turn, `rounds` times, each round averaging `runs` calls of each; the ratio is taken round by
// round, so that the machine's drift between rounds cancels.
template <typename A, typename B>
PairedRatio pairedRatio(int rounds, int runs, A&& a, B&& b) {
    std::vector<double> as, bs, ratios;
    for (int r = 0; r < rounds; r++) {
        const double ta = averageSeconds(runs, a);
        const double tb = averageSeconds(runs, b);
        as.push_back(ta);
        bs.push_back(tb);
        ratios.push_back(ta / tb);
    }
    return {spreadOf(as), spreadOf(bs), spreadOf(ratios)};
}

}  // namespace bench_support
