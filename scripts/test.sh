#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: the normal build, then ASan+UBSan, then under
# TSan the tests labelled "tsan" (only what they run is built there). Prints how long each phase took (wall clock
# and CPU time of all its processes) and, at the end, how many compilations the compiler cache served. Run it as a
# normal user or as root: scripts/setup.sh asks for root rights through sudo when it needs them.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/step_times.sh

# Hits and misses the compiler cache has counted so far.
cache_counts() {
    ccache --print-stats 2>/dev/null |
        awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
             $1 == "cache_miss" { misses += $2 }
             END { print hits + 0, misses + 0 }'
}

setup_log=$(mktemp)
bash scripts/setup.sh >"$setup_log" 2>&1 || { cat "$setup_log"; exit 1; }
rm -f "$setup_log"
step_done "setup"
read -r hits_before misses_before < <(cache_counts)

jobs=$(nproc)
passed=0
failed=0
# Each flavour: build, then run its tests. Tests that need a display start their own Xvfb.
run_flavour() {
    local flavour=$1 dir=$2 selection=$3 target=${4:-}
    bash scripts/build.sh "$flavour" $target
    step_done "build ($flavour)"
    local log="$dir/ctest-summary.log" status=0
    (cd "$dir" && ctest --output-on-failure -j"$jobs" $selection) 2>&1 | tee "$log" || status=1
    # "N% tests passed, F tests failed out of T"
    local line total bad
    line=$(grep -E 'tests failed out of [0-9]+' "$log" | tail -1 || true)
    if [ -n "$line" ]; then
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
        bad=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$line")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    fi
    step_done "tests ($flavour)"
    if [ "$status" -ne 0 ]; then
        echo "tests: $passed passed, $failed failed"
        exit 1
    fi
}

# The program alone must configure and build with the tests switched off. It runs after the normal build, whose
# objects are the same compilations, so the compiler cache serves them.
check_without_tests() {
    local log
    log=$(mktemp)
    bash scripts/build.sh notests QuorvanBlocks >"$log" 2>&1 || { cat "$log"; exit 1; }
    rm -f "$log"
    step_done "build without tests"
}

# Link edges and #include lines must follow the layering in tools/layers.txt.
check_layering() {
    local dir=build-notests
    cmake -S . -B "$dir" -G Ninja -DQVC_BUILD_TESTS=OFF --graphviz="$dir/graph/targets.dot" >/dev/null
    /usr/bin/python3 tools/check_layering.py --layers tools/layers.txt --graph "$dir/graph/targets.dot" --root . \
        --build "$dir"
    step_done "layering"
}

# Every C/C++ source must be as clang-format makes it.
check_format() {
    bash tools/check_format.sh
    step_done "format"
}

# The share of this run's compilations that the compiler cache served.
report_cache() {
    local hits_after misses_after hits misses
    command -v ccache >/dev/null || { echo "compiler cache: none (ccache is not installed)"; return; }
    read -r hits_after misses_after < <(cache_counts)
    hits=$((hits_after - hits_before))
    misses=$((misses_after - misses_before))
    if [ $((hits + misses)) -eq 0 ]; then
        echo "compiler cache: no compilations"
    else
        echo "compiler cache: $hits of $((hits + misses)) compilations served ($((100 * hits / (hits + misses))) %)"
    fi
}

check_format
check_layering
run_flavour normal build ""
check_without_tests
# The sanitizer's allocator would hand pages back to the system every few seconds and fill each new block; the
# Vulkan driver allocates so often that the tests then spend a third of their time in page-table flushes and fills.
# Neither is a check: every error is still found.
export ASAN_OPTIONS="allocator_release_to_os_interval_ms=-1:max_malloc_fill_size=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
run_flavour asan build-asan "-LE no-asan"
run_flavour tsan build-tsan "-L tsan" tsan_tests
report_cache
echo "tests: $passed passed, $failed failed"
