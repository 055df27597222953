#!/usr/bin/env bash
# Configures and builds one flavour: scripts/build.sh [normal|asan|tsan] [TARGET...] (build folder build,
# build-asan, build-tsan); without targets the whole tree. Needs no root rights.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-normal}
shift $(($# > 0 ? 1 : 0))
case "$flavour" in
    normal) dir=build; opts=() ;;
    asan) dir=build-asan; opts=(-DQVC_SANITIZE=ON -DQVC_BUILD_BENCH=OFF) ;;
    tsan) dir=build-tsan; opts=(-DQVC_TSAN=ON -DQVC_BUILD_BENCH=OFF) ;;
    *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
