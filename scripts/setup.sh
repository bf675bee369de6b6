# Shared by scripts/run, scripts/test and scripts/fuzz: installs what is
# missing (nothing present is reinstalled) and configures and builds.
# Sourced, not run.

ch_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

ch_packages_base=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libxxhash-dev)
# The folder cards' NEW and warning markers are colour emoji.
ch_packages_run=(fonts-noto-color-emoji)
ch_packages_test=(ffmpeg util-linux dbus-daemon libfuse3-dev)
ch_packages_fuzz=(clang libclang-rt-14-dev)
ch_packages_wincheck=(g++-mingw-w64-x86-64 clang)
# The Windows build run under Wine: MinGW-w64 with POSIX threads, Wine, a
# virtual display for the windows, flock for the one-time Qt unpack, and
# fc-list for the fonts the window tests hide from Wine.
ch_packages_wintest=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 xvfb xauth xz-utils util-linux fontconfig)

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
    ch_apt "${sudo[@]}" -- update -q || return 1
    ch_apt "${sudo[@]}" -- install -y -q --no-install-recommends "${missing[@]}"
}

# Seconds to wait for another package installation to let go of the package
# lock; a freshly started desktop often runs unattended upgrades.
ch_lock_wait_seconds="${CH_APT_LOCK_WAIT:-300}"

# ch_apt [sudo] -- <apt-get arguments...>: apt-get that waits for the lock.
# apt waits for the dpkg lock itself; the lists lock of an update is retried.
ch_apt() {
    local sudo=()
    while [ "$1" != "--" ]; do sudo+=("$1"); shift; done
    shift
    local log status start=$SECONDS said=
    log="$(mktemp)"
    while :; do
        status=0
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get -o "DPkg::Lock::Timeout=$ch_lock_wait_seconds" "$@" 2>"$log" || status=$?
        cat "$log" >&2
        [ $status -eq 0 ] && break
        if ! grep -q "Could not get lock" "$log"; then
            echo "error: apt-get $1 failed (exit status $status)" >&2
            break
        fi
        if [ $((SECONDS - start)) -ge "$ch_lock_wait_seconds" ]; then
            echo "error: another package installation (apt, dpkg or unattended upgrades) has held the" \
                "package lock for ${ch_lock_wait_seconds} s. Let it finish, then run this again" \
                "(CH_APT_LOCK_WAIT sets the wait in seconds)." >&2
            break
        fi
        if [ -z "$said" ]; then
            echo "Another package installation is running; waiting for it to finish..." >&2
            said=1
        fi
        sleep 5
    done
    rm -f "$log"
    return $status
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
