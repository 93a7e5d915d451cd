#!/usr/bin/env bash
# Installs the Debian packages the browser needs to build, run, be tested and be packaged, when any
# is missing, then configures and builds it. Safe to run again: it does nothing that is already
# done.
# QUORVEX_BUILD_DIR names the build folder (build unless set), QUORVEX_BUILD_TYPE the build type
# that a new build folder is configured with (RelWithDebInfo unless set), and QUORVEX_CMAKE_ARGS
# further arguments for configuring a new build folder (a compiler, a checked build).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake pkg-config git
    libgtk-3-dev libwebkit2gtk-4.1-dev libjavascriptcoregtk-4.1-dev libsoup-3.0-dev
    nlohmann-json3-dev libspdlog-dev libicu-dev libseccomp-dev libssl-dev bubblewrap xdg-dbus-proxy
    libsecret-1-dev
    googletest libgtest-dev libbenchmark-dev
    xvfb xauth dbus-x11 dbus-daemon dbus-bin webkit2gtk-driver python3 fonts-dejavu-core
    libgl1-mesa-dri fonts-noto-color-emoji gnome-keyring
    librsvg2-bin libx11-dev dpkg-dev desktop-file-utils appstream x11-utils
    clang-16 libclang-rt-16-dev
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_type=${QUORVEX_BUILD_TYPE:-RelWithDebInfo}
build_dir=${QUORVEX_BUILD_DIR:-build}
read -r -a extra_args <<< "${QUORVEX_CMAKE_ARGS:-}"
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" "${extra_args[@]}"
fi
cmake --build "$build_dir" --parallel "$(nproc)"
