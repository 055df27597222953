#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with. Idempotent. Run as root, or as a user
# who may use sudo: it then asks sudo for root rights itself.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "scripts/setup.sh installs packages: run it as root (sudo is not installed)" >&2
        exit 1
    fi
    exec sudo -E bash "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive
source "$(dirname "$0")/step_times.sh"
source "$(dirname "$0")/apt_get.sh"

# Mesa's software Vulkan driver (lavapipe) in a version with Vulkan 1.4 comes from bookworm-backports, taken from
# the mirror the machine already installs bookworm from. Left alone when another source already serves the suite.
backports=/etc/apt/sources.list.d/bookworm-backports.sources
other_sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [ -f "$file" ] && [ "$file" != "$backports" ]; then
        other_sources+=("$file")
    fi
done
if ! grep -qsEw '^[^#]*bookworm-backports' "${other_sources[@]}" /dev/null; then
    source_lines=$(bash "$(dirname "$0")/debian_mirror.sh")
    mirror=$(sed -n 1p <<<"$source_lines")
    keyring=$(sed -n 2p <<<"$source_lines")
    stanza="Types: deb
URIs: $mirror
Suites: bookworm-backports
Components: main"
    if [ -n "$keyring" ]; then
        stanza+="
Signed-By: $keyring"
    fi
    if [ "$(cat "$backports" 2>/dev/null)" != "$stanza" ]; then
        printf '%s\n' "$stanza" >"$backports"
    fi
fi

step_done "package sources"

apt_get update -q
step_done "package lists"

packages=(
    # build
    build-essential cmake ninja-build ccache pkg-config git
    # game-module compiler and fuzzing
    clang lld libclang-rt-14-dev libfuzzer-14-dev
    # graphics
    libvulkan-dev vulkan-validationlayers vulkan-tools libvulkan-volk-dev
    glslang-tools glslang-dev spirv-tools spirv-cross libspirv-cross-c-shared-dev spirv-headers
    libsdl2-dev libimgui-dev libfreetype-dev libharfbuzz-dev libglm-dev libstb-dev
    # data
    nlohmann-json3-dev libfmt-dev libconcurrentqueue-dev libzstd-dev zlib1g-dev libzip-dev
    libxxhash-dev xxhash libtomlplusplus-dev libxbyak-dev
    # tests and oracles
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-apps imagemagick libx11-dev libxfixes-dev
    # key presses into the UI's window under Xvfb
    xdotool
    # the file dialog and the desktop's file browser the launcher and the mods menu open
    zenity xdg-utils
    # interface engine fonts and the text-shaping oracle
    fonts-lato fonts-symbola libharfbuzz-bin
    gcc-mips-linux-gnu binutils-mips-linux-gnu libc6-dev-mips-cross qemu-user
    libcapstone-dev capstone-tool zip unzip python3
    python3-xxhash python3-zstandard python3-pil python3-numpy
    # the prompt glyph font is drawn at build time
    python3-fonttools
)
apt_get install -y -q --no-install-recommends "${packages[@]}"
apt_get install -y -q --no-install-recommends -t bookworm-backports mesa-vulkan-drivers
step_done "packages"
