#!/usr/bin/env bash
# Installs the Debian packages that are missing, builds, and then starts
# the program beside the board simulator (run), runs every test (test),
# builds the Debian packages and the Windows zip (package), or cross-builds
# the three programs for Windows (windows).
set -euo pipefail
cd "$(dirname "$0")"

usage() { echo "usage: $0 run|test|package|windows" >&2; exit 2; }
[ $# -eq 1 ] || usage
case "$1" in run | test | package | windows) ;; *) usage ;; esac

# The presets that this command builds: run, the window and the simulator;
# test, every test, once more with AddressSanitizer and UBSan, the fuzz
# targets with clang, and the Windows programs, whose tests run under Wine
# (korvane-led.exe's with the default build's table, the window's against
# its simulator); package and windows, the Windows programs.
case "$1" in
run) presets=(default) ;;
test) presets=(default asan fuzz windows) ;;
package | windows) presets=(windows) ;;
esac

# A preset's build tree: its binaryDir in CMakePresets.json, inside the clone.
preset_tree() {
    local tree
    tree=$(awk -v preset="$1" '
        /"name":/ { split($0, field, "\""); name = field[4] }
        /"binaryDir":/ && name == preset { split($0, field, "\""); print field[4] }
    ' CMakePresets.json)
    [ -n "$tree" ] || { echo "CMakePresets.json gives preset $1 no binaryDir" >&2; exit 1; }
    echo "${tree#\$\{sourceDir\}/}"
}

# Folders that this command writes: the build trees of its presets, and
# for the Debian package build-package/ and the package's files in debian/.
# A build that root ran here leaves them root's, and this user's build
# could not write them.
folders=()
for preset in "${presets[@]}"; do folders+=("$(preset_tree "$preset")"); done
case "$1" in test | package) folders+=(build-package debian) ;; esac
if [ "$(id -u)" -ne 0 ]; then
    foreign=()
    for folder in "${folders[@]}"; do
        [ -z "$(find "$folder" ! -user "$(id -u)" -print -quit 2>/dev/null)" ] || foreign+=("$folder")
    done
    if [ ${#foreign[@]} -gt 0 ]; then
        echo "These folders hold files of another user (a build run as root?): ${foreign[*]}" >&2
        echo "Give them back to $(id -un) as root, then run this again as $(id -un):" >&2
        echo "    chown -R $(id -un): ${foreign[*]}" >&2
        echo "(Install the packages as root; build as yourself.)" >&2
        exit 1
    fi
fi

packages=(cmake ninja-build g++ qt6-base-dev fonts-dejavu-core)
# The click-to-wire benchmark's real mouse input in an X server.
packages+=(libxcb-xtest0-dev pkg-config)
if [ "$1" != run ]; then
    # The Windows build; Wine runs its tests. Qt for Windows is built from
    # Debian's source of the host's Qt (windows/build_qt.sh): apt-get
    # source and dpkg-source fetch and unpack it, the host's moc, rcc and
    # uic build it.
    packages+=(g++-mingw-w64-x86-64 zip dpkg-dev xz-utils qt6-base-dev-tools)
    # Without its preloader, Wine now and then fails to start a program.
    [ "$1" = test ] && packages+=(wine64 wine64-preloader unzip)
fi
if [ "$1" = test ] || [ "$1" = package ]; then
    # The Debian package's build and its checker.
    packages+=(build-essential debhelper dpkg-dev fakeroot help2man lintian)
fi
if [ "$1" = test ]; then
    # Validators of the desktop files, the Windows resource compiler, and
    # the X server, input and screenshots of the real-window test.
    packages+=(desktop-file-utils appstream binutils-mingw-w64-x86-64)
    packages+=(xvfb xdotool imagemagick iproute2 python3 python3-xlib)
    # The renderers of the committed pictures, whose output a test compares.
    packages+=(librsvg2-bin icoutils)
    # The window manager of the Windows window's real-window run.
    packages+=(openbox)
    # The accessibility bus, and a listener on it that reads as a screen reader.
    packages+=(dbus dbus-daemon at-spi2-core python3-pyatspi python3-gi)
    # Packet filters that make a test's board fall silent, in its own namespace.
    packages+=(nftables)
    # libFuzzer comes with clang's runtime.
    packages+=(clang libclang-rt-14-dev)
    # The board on lwIP, the embedded TCP stack of real boards, and its build.
    packages+=(liblwip-dev pkg-config)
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
zip=build-package/korvane-ethernet_${version}_windows-x64.zip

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

# The Windows preset's configure options, one a line: Qt for Windows from
# this user's cache, where windows/build_qt.sh builds it the first time (a
# few minutes), and, where the tree was configured with another Qt (a new
# version of the host's), a fresh configure.
windows_qt_options() {
    local qt tree
    # Called in a command substitution, where a failure does not end it.
    qt=$(bash windows/build_qt.sh | tail -n 1) || return 1
    tree=$(preset_tree windows)
    if [ -f "$tree/CMakeCache.txt" ] \
        && ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$qt" "$tree/CMakeCache.txt"; then
        echo --fresh
    fi
    echo "-DCMAKE_PREFIX_PATH=$qt"
}

# Configures and builds this command's presets, each with the build
# options given.
build_presets() {
    local preset qt_options options
    for preset in "${presets[@]}"; do
        options=()
        if [ "$preset" = windows ]; then
            qt_options=$(windows_qt_options)
            mapfile -t options <<<"$qt_options"
        fi
        cmake --preset "$preset" "${options[@]}"
        cmake --build --preset "$preset" "$@"
    done
}

# What the zip holds of the Windows tree's bin/: the programs, the DLLs
# and the plugins they load.
windows_files=(
    korvane-ethernet.exe korvane-board-sim.exe korvane-led.exe
    Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
    platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll
    imageformats/qjpeg.dll imageformats/qico.dll
)

# Beside the package, the zip for Windows: the programs and what they
# load, their manual pages (from the package build) as text, the licence
# and the notices of the libraries inside, with Windows's line ends.
build_windows_zip() {
    local stage page licence name qt tree
    tree=$(preset_tree windows)
    stage=$(mktemp -d)
    (cd "$tree/bin" && cp --parents "${windows_files[@]}" "$stage/")
    for page in led/korvane-led app/korvane-ethernet sim/korvane-board-sim; do
        groff -man -Tascii -rHY=0 -P-cbou "build-package/obj/$page.1" | sed 's/$/\r/' \
            >"$stage/$(basename "$page").txt"
    done
    sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
    sed 's/$/\r/' windows/THIRD-PARTY.txt >"$stage/THIRD-PARTY.txt"
    mkdir "$stage/licenses"
    # The Qt that the Windows build was made with.
    qt=$(sed -n 's/^CMAKE_PREFIX_PATH:UNINITIALIZED=//p' "$tree/CMakeCache.txt")
    for licence in "$qt"/licenses/*.txt /usr/share/doc/gcc-mingw-w64-base/copyright \
        /usr/share/doc/mingw-w64-x86-64-dev/copyright; do
        case $licence in
        */gcc-mingw-w64-base/copyright) name=gcc-copyright.txt ;;
        */mingw-w64-x86-64-dev/copyright) name=mingw-w64-copyright.txt ;;
        *) name=$(basename "$licence") ;;
        esac
        sed 's/$/\r/' "$licence" >"$stage/licenses/$name"
    done
    rm -f "$zip"
    (cd "$stage" && zip -X -r -q - .) >"$zip"
    rm -rf "$stage"
}

case "$1" in
package)
    build_package
    build_presets
    build_windows_zip
    echo "built $deb, $led_deb and $zip"
    ;;
windows)
    build_presets
    echo "built korvane-ethernet.exe, korvane-board-sim.exe and korvane-led.exe in $(preset_tree windows)/bin/"
    ;;
run)
    build_presets --target korvane-ethernet korvane-board-sim
    # The board simulator runs beside the program and prints what it
    # receives; the window starts with the simulator's address and port.
    exec bash sim/run-with-window.sh build/sim/korvane-board-sim -- build/app/korvane-ethernet
    ;;
test)
    build_presets
    # The five suites run side by side, as most of their time is waiting;
    # each reports in full once all are done, and one failure hides none.
    logs=$(mktemp -d)
    trap 'rm -rf "$logs"' EXIT
    suites=("${presets[@]}" package)
    declare -A parallel=([default]="$(nproc)" [asan]="$(nproc)" [fuzz]=2 [windows]="$(nproc)")
    for suite in "${suites[@]}"; do
        if [ "$suite" = package ]; then
            { build_package && bash tests/check_package.sh "$deb" "$led_deb" build-package/obj \
                && build_windows_zip \
                && bash tests/check_windows_zip.sh "$zip" "$(preset_tree default)/sim/korvane-board-sim" \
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
