#!/usr/bin/env bash
# Configures and builds one flavour: scripts/build.sh [normal|asan|tsan] (build folder build, build-asan, build-tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-normal}
case "$flavour" in
    normal) dir=build; opts=() ;;
    asan) dir=build-asan; opts=(-DQVC_SANITIZE=ON -DQVC_BUILD_BENCH=OFF) ;;
    tsan) dir=build-tsan; opts=(-DQVC_TSAN=ON -DQVC_BUILD_BENCH=OFF) ;;
    *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
