// The live column of the translator benchmark: the same workloads timed under QEMU user mode, as live-translated
// x86-64 code and as native C at -O2, in one run. Prints live/native and QEMU/live per workload with geometric
// means, and the translation throughput (MIPS instructions per second through walk, emission and finish).
// Needs the MIPS cross compiler, qemu-mips and a host C compiler on PATH.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "harness/live_program.h"
#include "harness/mips_program.h"
#include "platform/dynlib.h"

namespace {

// Each time is the best of this many runs, which keeps scheduling noise out of short workloads.
constexpr int kRepeats = 3;

struct Workload {
    const char* name;
    const char* symbol;
    uint32_t argument;
};

const Workload kWorkloads[] = {
    {"crc32 1 MiB x4", "bench_crc32", 4},
    {"sort 100k ints x3", "bench_sort", 3},
    {"bytecode interpreter", "bench_interpreter", 3000000},
    {"64-bit arithmetic (o32)", "bench_arith64", 20000000},
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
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
    // QEMU's start-up is measured with an empty call and taken off each workload's time.
    auto qemu_seconds = [&](uint32_t func, uint32_t arg, Block* out) -> double {
        Block b = make_block(func);
        b.gpr[4] = arg;
        const auto t = std::chrono::steady_clock::now();
        auto r = run_qemu(*program, {b}, dir.path(), &error);
        const double s = seconds_since(t);
        if (!r) return -1;
        if (out) *out = (*r)[0];
        return s;
    };
    Block empty;
    const double startup = qemu_seconds(program->address_of("bench_arith64"), 0, &empty);

    fmt::print("{:<26} {:>10} {:>10} {:>10} {:>13} {:>11}\n", "workload", "native s", "live s", "qemu s", "live/native",
               "qemu/live");
    double log_live = 0, log_qemu = 0;
    int count = 0;
    bool agree = true;
    for (const Workload& w : kWorkloads) {
        const uint32_t func = program->address_of(w.symbol);
        Block q, l;
        uint32_t native_result = 0;
        double qemu = 1e30, live_s = 1e30, native_s = 1e30;
        auto fn = reinterpret_cast<uint32_t (*)(uint32_t)>(native.symbol(w.symbol));
        for (int rep = 0; rep < kRepeats; ++rep) {
            qemu = std::min(qemu, qemu_seconds(func, w.argument, &q) - startup);
            Block in = make_block(func);
            in.gpr[4] = w.argument;
            double s = 0;
            l = live->run(in, q.ra, &s);
            live_s = std::min(live_s, s);
            const auto n0 = std::chrono::steady_clock::now();
            native_result = fn(w.argument);
            native_s = std::min(native_s, seconds_since(n0));
        }
        const uint32_t qr = uint32_t(q.gpr[2]), lr = uint32_t(l.gpr[2]);
        if (qr != lr || lr != native_result) {
            agree = false;
            fmt::print(stderr, "{}: results differ: qemu {:08X} live {:08X} native {:08X}\n", w.name, qr, lr,
                       native_result);
        }
        const double rl = live_s / native_s, rq = qemu / live_s;
        fmt::print("{:<26} {:>10.4f} {:>10.4f} {:>10.4f} {:>13.2f} {:>11.2f}\n", w.name, native_s, live_s, qemu, rl,
                   rq);
        log_live += std::log(rl);
        log_qemu += std::log(rq);
        ++count;
    }
    fmt::print("geometric mean: live/native {:.2f} (goal at most 3), qemu/live {:.2f} (goal at least 2)\n",
               std::exp(log_live / count), std::exp(log_qemu / count));
    fmt::print("translation: {} MIPS instructions in {:.4f} s, {:.0f} instructions per second\n",
               live->instruction_count(), translate_s, double(live->instruction_count()) / translate_s);
    return agree ? 0 : 1;
}
