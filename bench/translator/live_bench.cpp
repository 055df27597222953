// The live column of the translator benchmark: the same workloads timed under QEMU user mode, as live-translated
// x86-64 code and as native C at -O2, in one run: whole runs of the same iteration count, medians of processor
// seconds. Prints live/native and QEMU/live per workload with geometric means, QEMU/native beside them (the most
// QEMU/live any translation could reach), and the translation throughput (MIPS instructions per second through
// walk, emission and finish). Pin it to one core (taskset -c N) on a shared machine.
// Needs the MIPS cross compiler, qemu-mips and a host C compiler on PATH.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/platform/dynlib.h"
#include "base/platform/system_info.h"
#include "harness/live_program.h"
#include "harness/mips_program.h"

namespace {

// Each workload's iteration count is scaled until its native run takes about this long.
constexpr double kNativeSeconds = 0.5;
constexpr int kRuns = 5;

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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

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

int main() {
    using namespace oracle;
    ScratchDir dir("live_bench");
    std::string error;
    auto program = build_program(Abi::O32, {{"workloads.c", read_text(BENCH_WORKLOADS_C)}}, dir.path(), &error);
    if (!program) {
        fmt::print(stderr, "MIPS build failed: {}\n", error);
        return 1;
    }
    // Translation throughput: the best of several whole-program translations.
    std::unique_ptr<LiveProgram> live;
    double translate_s = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        live = LiveProgram::build(*program, dir.path(), &error);
        if (!live) {
            fmt::print(stderr, "live translation failed: {}\n", error);
            return 1;
        }
        translate_s = std::min(translate_s, live->translate_seconds());
    }
    const ToolResult cc = run_tool({"cc", "-O2", "-shared", "-fPIC", "-o", "native.so", BENCH_WORKLOADS_C}, dir.path());
    platform::DynamicLibrary native;
    if (!cc.ok || !native.open(dir.path() / "native.so")) {
        fmt::print(stderr, "native build failed: {}{}\n", cc.output, native.error());
        return 1;
    }
    // Whole runs of the same iteration count, processor seconds of the calling thread or of the QEMU process (so
    // that QEMU's start-up is part of its time and other load on a shared machine is not), medians of kRuns.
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

    fmt::print("{:<26} {:>11} {:>10} {:>10} {:>10} {:>13} {:>11} {:>13}\n", "workload", "iterations", "native s",
               "live s", "qemu s", "live/native", "qemu/live", "qemu/native");
    double log_live = 0, log_qemu = 0, log_ceiling = 0;
    int count = 0;
    bool agree = true;
    for (const Workload& w : kWorkloads) {
        const uint32_t func = program->address_of(w.symbol);
        Block q, l;
        if (qemu_run(func, 1, q) < 0) {
            fmt::print(stderr, "{}: {}\n", w.name, error);
            return 1;
        }
        uint32_t native_result = 0;
        const uint32_t arg = calibrate(w.argument, [&](uint32_t n) { return native_run(w, n, native_result); });
        std::vector<double> qemu, live_s, native_s;
        for (int rep = 0; rep < kRuns; ++rep) {
            native_s.push_back(native_run(w, arg, native_result));
            Block in = make_block(func);
            in.gpr[4] = arg;
            const double c0 = platform::thread_cpu_seconds();
            l = live->run(in, q.ra);
            live_s.push_back(platform::thread_cpu_seconds() - c0);
            qemu.push_back(qemu_run(func, arg, q));
            const uint32_t qr = uint32_t(q.gpr[2]), lr = uint32_t(l.gpr[2]);
            if (qr != lr || lr != native_result) {
                agree = false;
                fmt::print(stderr, "{}: results differ: qemu {:08X} live {:08X} native {:08X}\n", w.name, qr, lr,
                           native_result);
            }
        }
        const double n = median(native_s), lv = median(live_s), qm = median(qemu);
        const double rl = lv / n, rq = qm / lv;
        fmt::print("{:<26} {:>11} {:>10.3f} {:>10.3f} {:>10.3f} {:>13.2f} {:>11.2f} {:>13.2f}\n", w.name, arg, n, lv,
                   qm, rl, rq, qm / n);
        log_live += std::log(rl);
        log_qemu += std::log(rq);
        log_ceiling += std::log(qm / n);
        ++count;
    }
    fmt::print(
        "geometric mean: live/native {:.2f} (goal at most 3), qemu/live {:.2f} (goal at least 2), qemu/native {:.2f}\n",
        std::exp(log_live / count), std::exp(log_qemu / count), std::exp(log_ceiling / count));
    fmt::print("(processor seconds, medians of {} whole runs each, native runs of about {} s)\n", kRuns,
               kNativeSeconds);
    fmt::print("translation: {} MIPS instructions in {:.4f} s, {:.0f} instructions per second\n",
               live->instruction_count(), translate_s, double(live->instruction_count()) / translate_s);
    return agree ? 0 : 1;
}
