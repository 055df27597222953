// The live column of the translator benchmark: the same workloads timed under QEMU user mode, as live-translated
// x86-64 code and as native C at -O2, in one run: whole runs of the same iteration count, interleaved, medians of
// processor seconds. Prints live/native and QEMU/live per workload with the range of the paired runs and the
// geometric means, QEMU/native beside them (the most QEMU/live any translation could reach), and the translation
// throughput (MIPS instructions per second through walk, emission and finish, median and range of whole
// translations, first right after loading the program and then again with the translator warm), beside the cost of
// getting executable memory for a block of the same size and copying it there (carved from the process's code
// memory, whose chunks are mapped once).
// QEMU's start-up (the median of runs of one iteration) is taken out of its times and printed apart.
// Pin it to one core (taskset -c N) on a shared machine. `--translation-only` prints the translation figures alone.
// Needs the MIPS cross compiler, qemu-mips and a host C compiler on PATH.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <vector>

#include "base/platform/dynlib.h"
#include "base/platform/system_info.h"
#include "base/x64_emitter/code_block.h"
#include "bench_support/timing.h"
#include "harness/live_program.h"
#include "harness/mips_program.h"

namespace {

// Each workload's iteration count is scaled until its native run takes about this long.
constexpr double kNativeSeconds = 1.0;
constexpr int kRuns = 5;
constexpr int kTranslations = 21;

struct Workload {
    const char* name;
    const char* symbol;
    uint32_t argument;  // a first guess, scaled until the native run is long enough
};

const Workload kWorkloads[] = {
    {"crc32 (bitwise, 64 KiB)", "bench_crc32", 16},
    {"quicksort 20k ints", "bench_sort", 16},
    {"bytecode interpreter", "bench_interpreter", 200000},
    {"64-bit arithmetic (o32)", "bench_arith64", 2000000},
};

// Doubles the count until one native run takes a quarter of the goal, then scales it to the goal.
template <typename NativeRun>
uint32_t calibrate(uint32_t count, NativeRun&& native_run) {
    double t = 0;
    for (;;) {
        t = native_run(count);
        if (t >= kNativeSeconds / 4 || count >= 0x40000000u) break;
        count *= 2;
    }
    return uint32_t(std::min(4.0e9, std::ceil(count * kNativeSeconds / std::max(t, 1e-6))));
}

}  // namespace

int main(int argc, char** argv) {
    const bool translation_only = argc > 1 && std::string_view(argv[1]) == "--translation-only";
    using namespace oracle;
    ScratchDir dir("live_bench");
    std::string error;
    auto program = build_program(Abi::O32, {{"workloads.c", read_text(BENCH_WORKLOADS_C)}}, dir.path(), &error);
    if (!program) {
        fmt::print(stderr, "MIPS build failed: {}\n", error);
        return 1;
    }
    // Translation throughput over whole-program translations.
    std::unique_ptr<LiveProgram> live;
    std::vector<double> translate_s;
    for (int rep = 0; rep < kTranslations; ++rep) {
        live = LiveProgram::build(*program, dir.path(), &error);
        if (!live) {
            fmt::print(stderr, "live translation failed: {}\n", error);
            return 1;
        }
        translate_s.push_back(live->translate_seconds());
    }
    // The same translation again, with the translator's code and tables warm (a first translation after loading
    // the program finds them cold, as a game loading a mod does).
    std::vector<double> again_s;
    for (int rep = 0; rep < kTranslations; ++rep) again_s.push_back(live->translate_again());
    // What getting executable memory for a block of the same size and copying it there takes.
    std::vector<double> mapping_s;
    const std::vector<uint8_t> image(live->code_bytes(), 0xCC);
    for (int rep = 0; rep < kTranslations; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        x64emit::CodeBlock block = x64emit::CodeBlock::create(image, image.size());
        mapping_s.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (block.empty()) {
            fmt::print(stderr, "could not map a block of {} bytes\n", image.size());
            return 1;
        }
    }
    const auto mp = bench_support::spreadOf(mapping_s);
    const double instructions = double(live->instruction_count());
    fmt::print("translation of {} MIPS instructions into {} bytes (goal at least 2 M instructions per second):\n",
               live->instruction_count(), live->code_bytes());
    auto print_translation = [&](const char* what, const std::vector<double>& seconds) {
        const auto t = bench_support::spreadOf(seconds);
        fmt::print(
            "  {:<38} {:.3f} ms ({:.3f}-{:.3f}), {:.2f} M instructions per second; {:.2f} M without the memory\n", what,
            t.median * 1e3, t.low * 1e3, t.high * 1e3, instructions / t.median / 1e6,
            instructions / std::max(t.median - mp.median, 1e-9) / 1e6);
    };
    print_translation("first, right after loading the program", translate_s);
    print_translation("again, the translator warm", again_s);
    fmt::print("  executable memory for a block of that size, copied in: {:.3f} ms ({:.3f}-{:.3f})\n", mp.median * 1e3,
               mp.low * 1e3, mp.high * 1e3);
    if (translation_only) return 0;

    const ToolResult cc = run_tool({"cc", "-O2", "-shared", "-fPIC", "-o", "native.so", BENCH_WORKLOADS_C}, dir.path());
    platform::DynamicLibrary native;
    if (!cc.ok || !native.open(dir.path() / "native.so")) {
        fmt::print(stderr, "native build failed: {}{}\n", cc.output, native.error());
        return 1;
    }
    // Whole runs of the same iteration count, processor seconds of the calling thread or of the QEMU process, so
    // that other load on a shared machine does not count.
    auto qemu_run = [&](uint32_t func, uint32_t arg, Block& out) -> double {
        Block b = make_block(func);
        b.gpr[4] = arg;
        const double c0 = platform::finished_children_cpu_seconds();
        auto r = run_qemu(*program, {b}, dir.path(), &error);
        if (!r) return -1;
        out = (*r)[0];
        return platform::finished_children_cpu_seconds() - c0;
    };
    auto native_run = [&](const Workload& w, uint32_t arg, uint32_t& result) {
        auto fn = reinterpret_cast<uint32_t (*)(uint32_t)>(native.symbol(w.symbol));
        const double c0 = platform::thread_cpu_seconds();
        result = fn(arg);
        return platform::thread_cpu_seconds() - c0;
    };

    fmt::print("{:<26} {:>10} {:>8} {:>8} {:>8} {:>9} {:>19} {:>19} {:>11}\n", "workload", "iterations", "native s",
               "live s", "qemu s", "qemu up s", "live/native (range)", "qemu/live (range)", "qemu/native");
    double log_live = 0, log_qemu = 0, log_ceiling = 0;
    int count = 0;
    bool agree = true;
    for (const Workload& w : kWorkloads) {
        const uint32_t func = program->address_of(w.symbol);
        // Runs of one iteration give the return address the live side is called with, and QEMU's start-up.
        Block q, l;
        std::vector<double> startups;
        for (int rep = 0; rep < kRuns; ++rep) {
            startups.push_back(qemu_run(func, 1, q));
            if (startups.back() < 0) {
                fmt::print(stderr, "{}: {}\n", w.name, error);
                return 1;
            }
        }
        const double startup = bench_support::spreadOf(startups).median;
        uint32_t native_result = 0;
        const uint32_t arg = calibrate(w.argument, [&](uint32_t n) { return native_run(w, n, native_result); });
        std::vector<double> qemu, live_s, native_s, vs_native, vs_qemu;
        for (int rep = 0; rep < kRuns; ++rep) {
            native_s.push_back(native_run(w, arg, native_result));
            Block in = make_block(func);
            in.gpr[4] = arg;
            const double c0 = platform::thread_cpu_seconds();
            l = live->run(in, q.ra);
            live_s.push_back(platform::thread_cpu_seconds() - c0);
            qemu.push_back(qemu_run(func, arg, q) - startup);
            vs_native.push_back(live_s.back() / native_s.back());
            vs_qemu.push_back(qemu.back() / live_s.back());
            const uint32_t qr = uint32_t(q.gpr[2]), lr = uint32_t(l.gpr[2]);
            if (qr != lr || lr != native_result) {
                agree = false;
                fmt::print(stderr, "{}: results differ: qemu {:08X} live {:08X} native {:08X}\n", w.name, qr, lr,
                           native_result);
            }
        }
        using bench_support::spreadOf;
        const double n = spreadOf(native_s).median, lv = spreadOf(live_s).median, qm = spreadOf(qemu).median;
        const auto rn = spreadOf(vs_native), rq = spreadOf(vs_qemu);
        fmt::print(
            "{:<26} {:>10} {:>8.3f} {:>8.3f} {:>8.3f} {:>9.3f} {:>5.2f} ({:>5.2f}-{:>5.2f}) {:>5.2f} "
            "({:>5.2f}-{:>5.2f}) "
            "{:>11.2f}\n",
            w.name, arg, n, lv, qm, startup, lv / n, rn.low, rn.high, qm / lv, rq.low, rq.high, qm / n);
        log_live += std::log(lv / n);
        log_qemu += std::log(qm / lv);
        log_ceiling += std::log(qm / n);
        ++count;
    }
    fmt::print(
        "geometric mean: live/native {:.2f} (goal at most 1.8), qemu/live {:.2f} (goal at least 2), qemu/native "
        "{:.2f}\n",
        std::exp(log_live / count), std::exp(log_qemu / count), std::exp(log_ceiling / count));
    fmt::print(
        "(processor seconds, medians of {} whole runs each, native runs of about {} s; QEMU's times leave out its "
        "start-up; the 64-bit workload's goal is at most 4 times native)\n",
        kRuns, kNativeSeconds);
    return agree ? 0 : 1;
}
