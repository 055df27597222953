#!/usr/bin/env bash
# Configures and builds one flavour: scripts/build.sh [normal|notests|asan|tsan] [TARGET...] (build folder build,
# build-notests, build-asan, build-tsan); without targets the whole tree. Needs no root rights.
# Sources are compiled in batches, each batch one translation unit, so that the heavy headers are read once per
# batch; QVC_UNITY_BUILD=OFF compiles every source on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-normal}
shift $(($# > 0 ? 1 : 0))
case "$flavour" in
    normal) dir=build; opts=() ;;
    notests) dir=build-notests; opts=(-DQVC_BUILD_TESTS=OFF) ;;
    asan) dir=build-asan; opts=(-DQVC_SANITIZE=ON -DQVC_BUILD_BENCH=OFF) ;;
    tsan) dir=build-tsan; opts=(-DQVC_TSAN=ON -DQVC_BUILD_BENCH=OFF) ;;
    *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
opts+=(-DCMAKE_UNITY_BUILD="${QVC_UNITY_BUILD:-ON}" -DCMAKE_UNITY_BUILD_BATCH_SIZE=8)
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
source scripts/step_times.sh
cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
step_done "configure ($flavour)"
cmake --build "$dir" -j"${QVC_JOBS:-$(nproc)}" "${targets[@]}"
step_done "compile ($flavour${targets:+: $*})"
