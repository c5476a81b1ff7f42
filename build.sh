#!/usr/bin/env bash
# Installs the Debian packages that are missing, builds, and then starts
# the program beside the board simulator (run), runs every test (test), or
# builds the Debian package (package).
set -euo pipefail
cd "$(dirname "$0")"

usage() { echo "usage: $0 run|test|package" >&2; exit 2; }
[ $# -eq 1 ] || usage
case "$1" in run | test | package) ;; *) usage ;; esac

packages=(cmake ninja-build g++ qt6-base-dev fonts-dejavu-core)
if [ "$1" != run ]; then
    # The Debian package's build and its checker.
    packages+=(build-essential debhelper dpkg-dev fakeroot help2man lintian)
fi
if [ "$1" = test ]; then
    # Validators of the desktop files, the Windows resource compiler, and
    # the X server, input and screenshots of the real-window test.
    packages+=(desktop-file-utils appstream binutils-mingw-w64-x86-64)
    packages+=(xvfb xdotool imagemagick iproute2 python3 python3-xlib)
    # The accessibility bus, and a listener on it that reads as a screen reader.
    packages+=(dbus dbus-daemon at-spi2-core python3-pyatspi python3-gi)
    # Packet filters that make a test's board fall silent, in its own namespace.
    packages+=(nftables)
    # libFuzzer comes with clang's runtime.
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them as root, then run this again:" >&2
        echo "    apt-get install ${missing[*]}" >&2
        exit 1
    fi
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

# Runs the command inside a network namespace that has only loopback, where
# one can be made, so that no test can reach another host.
loopback_only() {
    if unshare -n true 2>/dev/null; then
        unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
    else
        echo "note: no network namespace can be made here (needs root); tests run on the host's network" >&2
        "$@"
    fi
}

# The package's version, from its changelog.
version=$(dpkg-parsechangelog -S Version 2>/dev/null || sed -n '1s/.*(\(.*\)).*/\1/p' debian/changelog)
deb=build-package/korvane-ethernet_${version}_amd64.deb
led_deb=build-package/korvane-led_${version}_amd64.deb

# A release build without tests in build-package/, and the package there,
# built with as many jobs as this process may use CPUs.
build_package() {
    case " ${DEB_BUILD_OPTIONS:-} " in
    *" parallel="*) ;;
    *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
    esac
    dpkg-buildpackage -b -us -uc \
        --buildinfo-file="build-package/korvane-ethernet_${version}_amd64.buildinfo" \
        --changes-file="build-package/korvane-ethernet_${version}_amd64.changes" \
        --buildinfo-option=-ubuild-package --changes-option=-ubuild-package
}

case "$1" in
package)
    build_package
    echo "built $deb and $led_deb"
    exit 0
    ;;
esac

cmake --preset default

case "$1" in
run)
    cmake --build --preset default --target korvane-ethernet korvane-board-sim
    # The board simulator runs beside the program and prints what it receives.
    build/sim/korvane-board-sim &
    simulator=$!
    trap 'kill "$simulator" 2>/dev/null || true' EXIT
    build/app/korvane-ethernet
    ;;
test)
    cmake --build --preset default
    # The same tests once more, built with AddressSanitizer and UBSan.
    cmake --preset asan
    cmake --build --preset asan
    # The fuzz targets, built with clang, each run for a bounded time.
    cmake --preset fuzz
    cmake --build --preset fuzz
    # The four suites run side by side, as most of their time is waiting;
    # each reports in full once all are done, and one failure hides none.
    logs=$(mktemp -d)
    trap 'rm -rf "$logs"' EXIT
    suites=(default asan fuzz package)
    declare -A parallel=([default]="$(nproc)" [asan]="$(nproc)" [fuzz]=2)
    for suite in "${suites[@]}"; do
        if [ "$suite" = package ]; then
            { build_package && bash tests/check_package.sh "$deb" "$led_deb" build-package/obj \
                && bash tests/check_source_package.sh; } >"$logs/$suite" 2>&1 &
        else
            # Every test's output, in full, for the summary at the end.
            loopback_only ctest --preset "$suite" --parallel "${parallel[$suite]}" \
                --output-junit "$logs/$suite.xml" --test-output-size-passed 10000000 \
                --test-output-size-failed 10000000 >"$logs/$suite" 2>&1 &
        fi
        echo $! >"$logs/$suite.pid"
    done
    failed=()
    results=()
    for suite in "${suites[@]}"; do
        if wait "$(cat "$logs/$suite.pid")"; then outcome=passed; else outcome=failed; failed+=("$suite"); fi
        if [ "$suite" = package ]; then results+=("$suite=$outcome"); else results+=("$suite=$logs/$suite.xml"); fi
    done
    for suite in "${suites[@]}"; do
        echo "=== suite $suite"
        cat "$logs/$suite"
    done
    echo "==="
    [ ${#failed[@]} -gt 0 ] && echo "FAILED suites: ${failed[*]}"
    python3 tests/summarize_suites.py "${results[@]}"
    [ ${#failed[@]} -eq 0 ]
    ;;
esac
