// Times CPU-bound MIPS workloads three ways in one run: under QEMU user mode, translated to C and compiled at
// -O2, and the same C compiled natively at -O2. Prints the translated/native and QEMU/native ratios per workload
// and their geometric means. Needs the MIPS cross compiler, qemu-mips and a host C compiler on PATH.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "harness/mips_program.h"
#include "harness/translated.h"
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
    ScratchDir dir("bench");
    const std::string source = read_text(std::filesystem::path(BENCH_WORKLOADS_C));
    std::string error;
    auto program = build_program(Abi::O32, {{"workloads.c", source}}, dir.path(), &error);
    if (!program) {
        fmt::print(stderr, "MIPS build failed: {}\n", error);
        return 1;
    }
    auto translated = TranslatedProgram::build(*program, dir.path(), &error, "-O2");
    if (!translated) {
        fmt::print(stderr, "translation failed: {}\n", error);
        return 1;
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

    fmt::print("{:<26} {:>10} {:>12} {:>10} {:>18} {:>14}\n", "workload", "native s", "translated s", "qemu s",
               "translated/native", "qemu/native");
    double log_translated = 0, log_qemu = 0;
    int count = 0;
    bool agree = true;
    for (const Workload& w : kWorkloads) {
        const uint32_t func = program->address_of(w.symbol);
        Block q, t;
        uint32_t native_result = 0;
        double qemu = 1e30, translated_s = 1e30, native_s = 1e30;
        auto fn = reinterpret_cast<uint32_t (*)(uint32_t)>(native.symbol(w.symbol));
        for (int rep = 0; rep < kRepeats; ++rep) {
            qemu = std::min(qemu, qemu_seconds(func, w.argument, &q) - startup);

            Block in = make_block(func);
            in.gpr[4] = w.argument;
            double s = 0;
            t = translated->run(in, q.ra, &s);
            translated_s = std::min(translated_s, s);

            const auto n0 = std::chrono::steady_clock::now();
            native_result = fn(w.argument);
            native_s = std::min(native_s, seconds_since(n0));
        }

        const uint32_t qr = uint32_t(q.gpr[2]), tr = uint32_t(t.gpr[2]);
        if (qr != tr || tr != native_result) {
            agree = false;
            fmt::print(stderr, "{}: results differ: qemu {:08X} translated {:08X} native {:08X}\n", w.name, qr, tr,
                       native_result);
        }
        const double rt = translated_s / native_s, rq = qemu / native_s;
        fmt::print("{:<26} {:>10.4f} {:>12.4f} {:>10.4f} {:>18.2f} {:>14.2f}\n", w.name, native_s, translated_s, qemu,
                   rt, rq);
        log_translated += std::log(rt);
        log_qemu += std::log(rq);
        ++count;
    }
    fmt::print("geometric mean: translated/native {:.2f}, qemu/native {:.2f} (goal: translated within 1.5)\n",
               std::exp(log_translated / count), std::exp(log_qemu / count));
    return agree ? 0 : 1;
}
