#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: the normal build, then ASan+UBSan,
# then the threaded OS layer under TSan. Prints how long each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."

phase_start=$SECONDS
phase() {
    echo "== $1 took $((SECONDS - phase_start)) s"
    phase_start=$SECONDS
}

bash scripts/setup.sh >/tmp/qvc-setup.log 2>&1 || { cat /tmp/qvc-setup.log; exit 1; }
phase "setup"

jobs=$(nproc)
# Each flavour: build, then run its tests. Tests that need a display start their own Xvfb.
run_flavour() {
    local flavour=$1 dir=$2 selection=$3
    bash scripts/build.sh "$flavour"
    phase "build ($flavour)"
    (cd "$dir" && ctest --output-on-failure -j"$jobs" $selection)
    phase "tests ($flavour)"
}

run_flavour normal build ""
run_flavour asan build-asan "-LE no-asan"
run_flavour tsan build-tsan "-L tsan"
echo "== all tests passed"
