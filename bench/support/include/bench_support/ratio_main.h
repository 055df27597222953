#pragma once
// The main of a benchmark program: Google Benchmark's own runs, then the program's ratios printed in one run.
#include <benchmark/benchmark.h>

namespace bench_support {

inline int runThenPrintRatios(int argc, char** argv, void (*printRatios)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}

}  // namespace bench_support
