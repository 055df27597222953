// Times CPU-bound MIPS workloads three ways: under qemu-mips (user mode), translated to C by the C generator, and
// the same C source compiled natively, with one compiler and one optimisation level for the last two. Every run
// is a whole run of the same iteration count: a fresh QEMU process, a whole call of the translated program (guest
// memory set up included) and a whole call of the native function. The runs of the three kinds are interleaved,
// each kind runs at least five times and the medians give the ratios. Prints translated/native and
// translated/QEMU per workload and their geometric means, each per-workload ratio with the range of its paired runs.
// QEMU's start-up (the median of runs of three iterations) is taken out of its times and printed apart, and the
// float workload, whose floating point QEMU emulates in software, is left out of one of the QEMU means and stated
// on its own. Times are processor seconds (user and system) of the calling thread or of the QEMU process, so that
// other load on a shared machine does not count; wall-clock ratios are printed beside them. Not run by CI; pin it to
// one core (taskset -c N) on a shared machine. Needs mips-linux-gnu-gcc, qemu-mips and a host C compiler on PATH.
//
//   translator_bench [--runs N] [--seconds S] [--only NAME] [--no-qemu] [--cc COMPILER] [--opt FLAG]...
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/platform/dynlib.h"
#include "base/platform/system_info.h"
#include "harness/mips_program.h"
#include "harness/translated.h"

namespace {

struct Workload {
    const char* name;
    const char* symbol;
    uint32_t start_count;  // a first guess, scaled until the native run is long enough
    bool alu_bound;        // counted in the translated/native mean
    bool soft_float;       // QEMU emulates its floating point in software
};

// The 64-bit one stays out of the translated/native mean and has a goal of its own: native x86-64 does in one
// instruction what the 32-bit ABI's code spreads over register pairs and helper sequences.
const Workload kWorkloads[] = {
    {"crc32 (bitwise, 64 KiB)", "bench_crc32", 16, true, false},
    {"hash (fnv1a+adler, bytes)", "bench_hash", 64, true, false},
    {"quicksort 20k ints", "bench_sort", 16, true, false},
    {"bytecode interpreter", "bench_interpreter", 200000, true, false},
    {"fixed-point transform", "bench_fixed_point", 512, true, false},
    {"float vertex transform", "bench_float_transform", 512, true, true},
    {"table-driven tokenizer", "bench_state_machine", 64, true, false},
    {"k-d tree recursion", "bench_tree", 2048, true, false},
    {"64-bit arithmetic (o32)", "bench_arith64", 2000000, false, false},
};

struct Options {
    int runs = 5;
    double seconds = 0.7;  // native run time the iteration count is scaled to
    std::string only;
    bool qemu = true;
    std::string cc = "cc";
    std::vector<std::string> opt = {"-O2"};
};

bool parse(int argc, char** argv, Options& o) {
    bool custom_opt = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--no-qemu") {
            o.qemu = false;
        } else if (a == "--runs" && (v = next())) {
            o.runs = std::max(5, std::atoi(v));
        } else if (a == "--seconds" && (v = next())) {
            o.seconds = std::max(0.5, std::atof(v));
        } else if (a == "--only" && (v = next())) {
            o.only = v;
        } else if (a == "--cc" && (v = next())) {
            o.cc = v;
        } else if (a == "--opt" && (v = next())) {
            if (!custom_opt) o.opt.clear();
            custom_opt = true;
            o.opt.push_back(v);
        } else {
            fmt::print(stderr,
                       "usage: translator_bench [--runs N>=5] [--seconds S>=0.5] [--only NAME] [--no-qemu] "
                       "[--cc COMPILER] [--opt FLAG]...\n");
            return false;
        }
    }
    return true;
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One whole run: processor seconds and wall-clock seconds.
struct Timing {
    double cpu = 0, wall = 0;
};

// Times `run`; `cpu_clock` is the processor-time counter that covers it.
template <typename Run>
Timing timed(double (*cpu_clock)(), Run&& run) {
    const double c0 = cpu_clock(), w0 = now_seconds();
    run();
    return {cpu_clock() - c0, now_seconds() - w0};
}

Timing medians(const std::vector<Timing>& runs) {
    std::vector<double> cpu, wall;
    for (const Timing& t : runs) {
        cpu.push_back(t.cpu);
        wall.push_back(t.wall);
    }
    return {median(cpu), median(wall)};
}

// The smallest and largest of per-run ratios.
struct Range {
    double low = NAN, high = NAN;
};

Range range_of(const std::vector<double>& v) {
    if (v.empty()) return {};
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    return {*low, *high};
}

struct Row {
    const Workload* w;
    uint32_t count;
    Timing native, translated, qemu;  // medians; QEMU's without its start-up
    Timing qemu_startup;              // median of the short runs
    Range vs_native, vs_qemu;         // processor-time ratios of the paired runs
};

// The three ways of running one workload, each timed as a whole run.
class Runner {
public:
    Runner(const oracle::MipsProgram& program, oracle::TranslatedProgram& translated, platform::DynamicLibrary& native,
           const std::filesystem::path& dir)
        : program_(program), translated_(translated), native_(native), dir_(dir) {}

    bool qemu(const Workload& w, uint32_t count, Timing& t, uint32_t& result) {
        oracle::Block b = oracle::make_block(program_.address_of(w.symbol));
        b.gpr[4] = count;
        std::string error;
        std::optional<std::vector<oracle::Block>> r;
        t = timed(platform::finished_children_cpu_seconds, [&] { r = oracle::run_qemu(program_, {b}, dir_, &error); });
        if (!r) {
            fmt::print(stderr, "{}: {}\n", w.name, error);
            return false;
        }
        result = uint32_t((*r)[0].gpr[2]);
        ra_ = (*r)[0].ra;
        return true;
    }

    uint32_t translated(const Workload& w, uint32_t count, Timing& t) {
        oracle::Block b = oracle::make_block(program_.address_of(w.symbol));
        b.gpr[4] = count;
        oracle::Block out;
        t = timed(platform::thread_cpu_seconds, [&] { out = translated_.run(b, ra_); });
        return uint32_t(out.gpr[2]);
    }

    uint32_t native(const Workload& w, uint32_t count, Timing& t) {
        auto fn = reinterpret_cast<uint32_t (*)(uint32_t)>(native_.symbol(w.symbol));
        uint32_t r = 0;
        t = timed(platform::thread_cpu_seconds, [&] { r = fn(count); });
        return r;
    }

private:
    const oracle::MipsProgram& program_;
    oracle::TranslatedProgram& translated_;
    platform::DynamicLibrary& native_;
    std::filesystem::path dir_;
    uint32_t ra_ = 0;
};

// Doubles the count until one native run takes a quarter of the goal, then scales it to the goal.
uint32_t calibrate(Runner& runner, const Workload& w, double goal) {
    uint32_t count = w.start_count;
    Timing t;
    for (;;) {
        runner.native(w, count, t);
        if (t.cpu >= goal / 4 || count >= 0x40000000u) break;
        count *= 2;
    }
    return uint32_t(std::min(4.0e9, std::ceil(count * goal / std::max(t.cpu, 1e-6))));
}

double geomean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += std::log(x);
    return v.empty() ? NAN : std::exp(sum / double(v.size()));
}

// The geometric means of translated/native over the ALU-bound workloads and of translated/QEMU over all and over
// all but the soft-float ones.
struct Means {
    double native = NAN, qemu = NAN, qemu_hard_float = NAN, slowest_qemu = NAN;
};

Means means(const std::vector<Row>& rows, double Timing::*clock) {
    std::vector<double> vs_native, vs_qemu, vs_qemu_hard;
    for (const Row& r : rows) {
        if (r.w->alu_bound) vs_native.push_back(r.translated.*clock / r.native.*clock);
        vs_qemu.push_back(r.translated.*clock / r.qemu.*clock);
        if (!r.w->soft_float) vs_qemu_hard.push_back(vs_qemu.back());
    }
    Means m;
    m.native = geomean(vs_native);
    m.qemu = geomean(vs_qemu);
    m.qemu_hard_float = geomean(vs_qemu_hard);
    if (!vs_qemu.empty()) m.slowest_qemu = *std::max_element(vs_qemu.begin(), vs_qemu.end());
    return m;
}

void print_table(const std::vector<Row>& rows, const Options& o) {
    fmt::print("\n{:<28} {:>11} {:>9} {:>12} {:>9} {:>9} {:>17} {:>19}\n", "workload", "iterations", "native s",
               "translated s", "qemu s", "qemu up s", "tr/native (range)", "tr/qemu (range)");
    for (const Row& r : rows) {
        const double rn = r.translated.cpu / r.native.cpu, rq = r.translated.cpu / r.qemu.cpu;
        const std::string native_ratio =
            fmt::format("{}{:.2f} ({:.2f}-{:.2f})", r.w->alu_bound ? "" : "*", rn, r.vs_native.low, r.vs_native.high);
        const std::string qemu_ratio =
            o.qemu ? fmt::format("{:.3f} ({:.3f}-{:.3f})", rq, r.vs_qemu.low, r.vs_qemu.high) : "-";
        fmt::print("{:<28} {:>11} {:>9.3f} {:>12.3f} {:>9.3f} {:>9.3f} {:>17} {:>19}{}\n", r.w->name, r.count,
                   r.native.cpu, r.translated.cpu, r.qemu.cpu, r.qemu_startup.cpu, native_ratio, qemu_ratio,
                   r.native.cpu < 0.5 ? "  (native run under 0.5 s)" : "");
    }
    const Means cpu = means(rows, &Timing::cpu), wall = means(rows, &Timing::wall);
    fmt::print("\ngeometric mean translated/native, ALU-bound workloads: {:.3f} (wall clock {:.3f}; goal <= 1.15)\n",
               cpu.native, wall.native);
    if (o.qemu) {
        fmt::print(
            "geometric mean translated/qemu, all workloads: {:.3f} (wall clock {:.3f}); without the soft-float "
            "workload: {:.3f} (wall clock {:.3f}; goal <= 0.5); slowest {:.3f} (wall clock {:.3f}; goal < 1 each)\n",
            cpu.qemu, wall.qemu, cpu.qemu_hard_float, wall.qemu_hard_float, cpu.slowest_qemu, wall.slowest_qemu);
        for (const Row& r : rows)
            if (r.w->soft_float)
                fmt::print("soft-float workload alone: {} translated/qemu {:.4f}\n", r.w->name,
                           r.translated.cpu / r.qemu.cpu);
    }
    fmt::print(
        "(processor seconds, medians of {} whole runs each; QEMU's times leave out its start-up, the median of {} "
        "runs of three iterations, printed as \"qemu up s\"; * outside the mean: the 64-bit workload, goal <= 4)\n",
        o.runs, o.runs);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace oracle;
    Options o;
    if (!parse(argc, argv, o)) return 2;
    ScratchDir dir("bench");
    const std::string source = read_text(std::filesystem::path(BENCH_WORKLOADS_C));
    std::string error;
    auto program = build_program(Abi::O32, {{"workloads.c", source}}, dir.path(), &error);
    if (!program) {
        fmt::print(stderr, "MIPS build failed: {}\n", error);
        return 1;
    }
    std::vector<std::string> translated_flags = o.opt;
    translated_flags.push_back("-fno-strict-aliasing");
    auto translated = TranslatedProgram::build(*program, dir.path(), &error, translated_flags, o.cc);
    if (!translated) {
        fmt::print(stderr, "translation failed: {}\n", error);
        return 1;
    }
    std::vector<std::string> native_cc = {o.cc};
    native_cc.insert(native_cc.end(), o.opt.begin(), o.opt.end());
    native_cc.insert(native_cc.end(), {"-shared", "-fPIC", "-o", "native.so", BENCH_WORKLOADS_C});
    const ToolResult cc = run_tool(native_cc, dir.path());
    platform::DynamicLibrary native;
    if (!cc.ok || !native.open(dir.path() / "native.so")) {
        fmt::print(stderr, "native build failed: {}{}\n", cc.output, native.error());
        return 1;
    }
    fmt::print("compiler: {} {} (translated code adds -fno-strict-aliasing)\n", o.cc, fmt::join(o.opt, " "));

    Runner runner(*program, *translated, native, dir.path());
    std::vector<Row> rows;
    bool agree = true;
    for (const Workload& w : kWorkloads) {
        if (!o.only.empty() && std::string(w.symbol).find(o.only) == std::string::npos) continue;
        // Short QEMU runs give the return address that the translated side is called with, and QEMU's start-up.
        std::vector<Timing> startups;
        uint32_t q = 0;
        for (int run = 0; run < (o.qemu ? o.runs : 1); ++run)
            if (!runner.qemu(w, 3, startups.emplace_back(), q)) return 1;
        const Timing startup = medians(startups);
        const uint32_t count = calibrate(runner, w, o.seconds);
        std::vector<Timing> tn, tt, tq;
        std::vector<double> vs_native, vs_qemu;
        for (int run = 0; run < o.runs; ++run) {
            const uint32_t n = runner.native(w, count, tn.emplace_back());
            const uint32_t tr = runner.translated(w, count, tt.emplace_back());
            vs_native.push_back(tt.back().cpu / tn.back().cpu);
            if (o.qemu) {
                if (!runner.qemu(w, count, tq.emplace_back(), q)) return 1;
                tq.back().cpu -= startup.cpu;
                tq.back().wall -= startup.wall;
                vs_qemu.push_back(tt.back().cpu / tq.back().cpu);
            } else {
                q = n;
                tq.push_back({NAN, NAN});
            }
            if (n != tr || tr != q) {
                agree = false;
                fmt::print(stderr, "{}: results differ: native {:08X} translated {:08X} qemu {:08X}\n", w.name, n, tr,
                           q);
            }
        }
        rows.push_back(
            {&w, count, medians(tn), medians(tt), medians(tq), startup, range_of(vs_native), range_of(vs_qemu)});
        fmt::print("{:<28} done\n", w.name);
        std::fflush(stdout);
    }
    if (rows.empty()) {
        fmt::print(stderr, "no workload matches \"{}\"\n", o.only);
        return 2;
    }
    print_table(rows, o);
    return agree ? 0 : 1;
}
