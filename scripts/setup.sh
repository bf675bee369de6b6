# Shared by scripts/run, scripts/test and scripts/fuzz: installs what is
# missing (nothing present is reinstalled) and configures and builds.
# Sourced, not run.

ch_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

ch_packages_base=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libxxhash-dev)
ch_packages_test=(ffmpeg util-linux dbus-daemon)
ch_packages_fuzz=(clang libclang-rt-14-dev)
ch_packages_wincheck=(g++-mingw-w64-x86-64)

ch_install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "error: packages are missing (${missing[*]}) and this is not root and there is no sudo" >&2
            return 1
        fi
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# ch_build <build-dir> [cmake options...]; CH_BUILD_TARGET, when set, builds
# only that target (the program alone builds much faster than the tests).
ch_build() {
    local dir="$1"; shift
    local jobs target=()
    jobs="$(nproc 2>/dev/null || echo 2)"
    [ -n "${CH_BUILD_TARGET:-}" ] && target=(--target "$CH_BUILD_TARGET")
    cmake -S "$ch_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" || return 1
    cmake --build "$dir" --parallel "$jobs" "${target[@]}"
}
