#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: the normal build, then ASan+UBSan, then under
# TSan the tests labelled "tsan" (only what they run is built there). Prints how long each phase took. Run it as
# a normal user or as root: scripts/setup.sh asks for root rights through sudo when it needs them.
set -euo pipefail
cd "$(dirname "$0")/.."

phase_start=$SECONDS
phase() {
    echo "== $1 took $((SECONDS - phase_start)) s"
    phase_start=$SECONDS
}

setup_log=$(mktemp)
bash scripts/setup.sh >"$setup_log" 2>&1 || { cat "$setup_log"; exit 1; }
rm -f "$setup_log"
phase "setup"

jobs=$(nproc)
passed=0
failed=0
# Each flavour: build, then run its tests. Tests that need a display start their own Xvfb.
run_flavour() {
    local flavour=$1 dir=$2 selection=$3 target=${4:-}
    bash scripts/build.sh "$flavour" $target
    phase "build ($flavour)"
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
    phase "tests ($flavour)"
    if [ "$status" -ne 0 ]; then
        echo "tests: $passed passed, $failed failed"
        exit 1
    fi
}

# The program alone must configure and build with the tests switched off.
check_without_tests() {
    local log
    log=$(mktemp)
    { cmake -S . -B build-notests -G Ninja -DQVC_BUILD_TESTS=OFF &&
        cmake --build build-notests -j"$jobs" --target QuorvanBlocks; } >"$log" 2>&1 || { cat "$log"; exit 1; }
    phase "build without tests"
}

# Link edges and #include lines must follow the layering in tools/layers.txt.
check_layering() {
    local dir=build-notests
    cmake -S . -B "$dir" -G Ninja -DQVC_BUILD_TESTS=OFF --graphviz="$dir/graph/targets.dot" >/dev/null
    /usr/bin/python3 tools/check_layering.py --layers tools/layers.txt --graph "$dir/graph/targets.dot" --root . \
        --build "$dir"
    phase "layering"
}

# Every C/C++ source must be as clang-format makes it.
check_format() {
    bash tools/check_format.sh
    phase "format"
}

check_format
check_without_tests
check_layering
run_flavour normal build ""
run_flavour asan build-asan "-LE no-asan"
run_flavour tsan build-tsan "-L tsan" tsan_tests
echo "tests: $passed passed, $failed failed"
