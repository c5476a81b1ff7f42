#!/usr/bin/env bash
# Builds Qt for 64-bit Windows with Debian's MinGW-w64 from Debian's own
# source of qt6-base, at the version of the installed host tools
# (qt6-base-dev-tools: moc, rcc and uic run from there), and installs it
# into this user's cache, in a folder named by the Qt version, the
# configure flags and the compiler. A second run finds it there and builds
# nothing. Prints the folder (the CMAKE_PREFIX_PATH of the Windows build)
# as its last line. To build it anew, remove the folder (or all of
# ~/.cache/korvane-ethernet).
#
#   windows/build_qt.sh
#
# Only Debian's source package is fetched, with apt from the archive that
# this machine's apt already uses, into a list of its own: the machine's
# apt sources stay as they are. Needs the packages dpkg-dev (apt-get source,
# dpkg-source), qt6-base-dev-tools and qt6-base-dev (the host's tools and
# their CMake files), g++-mingw-w64-x86-64-posix, cmake and ninja-build;
# about 1.5 GB of disk while it builds, 85 MB once installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/debian_mirror.sh"
fail() { echo "build_qt.sh: $1" >&2; exit 1; }

compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || fail "$compiler is missing (Debian package g++-mingw-w64-x86-64-posix)"
debian_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null) \
    || fail "qt6-base-dev-tools is not installed: its moc, rcc and uic build Qt for Windows"

# Each flag is here for the window, the simulator and their tests, or is
# a part of Qt that they do not need, left out.
flags=(
    -release -shared
    # Windows from here, with the host's own tools.
    -xplatform win32-g++ -qt-host-path /usr
    -nomake examples -nomake tests
    # Modules that nothing here uses: Qt Sql, Xml, Concurrent, PrintSupport,
    # OpenGL and D-Bus; and TLS, as the board speaks plain TCP.
    -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-printsupport
    -no-opengl -no-dbus -no-feature-ssl
    # Linux's libraries, not wanted on Windows.
    -no-icu -no-glib -no-fontconfig -no-feature-zstd
    # Direct2D's platform plugin is not needed; without it the DirectWrite 3
    # font database is left half built and nothing links, so it goes too.
    -no-direct2d -no-feature-directwrite3
    # Debian's source drops the Wintab headers of tablet input.
    -no-feature-tabletevent
    # The libraries come with Qt's source; FreeType serves the offscreen
    # platform of the tests, libjpeg the window's pictures.
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion
)
toolchain=$here/../cmake/mingw-w64-x86_64.cmake
compiler_version=$("$compiler" -dumpfullversion)-$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev 2>/dev/null || echo unknown)
key=$(printf '%s\n' "${flags[@]}" "$compiler_version" | cat - "$toolchain" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/korvane-ethernet
prefix=$cache/qt-${debian_version}-mingw-gcc-${compiler_version%%-*}-posix-$key

# Two builds at once (two clones, or the test command and a user's) wait
# for each other instead of building the same Qt twice.
mkdir -p "$cache"
exec 9>"$cache/qt.lock"
flock 9
if [ -f "$prefix/.built" ]; then
    echo "Qt for Windows is built: $prefix" >&2
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d "$cache/qt-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$SECONDS

# A deb-src line for the archive that apt already uses, and the release
# this machine runs, with its updates.
mirror=$(debian_mirror /etc/apt)
[ -n "$mirror" ] || fail "no Debian archive is named in /etc/apt, so Qt's source cannot be fetched"
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || fail "/etc/os-release names no release"
mkdir -p "$work/apt/lists/partial" "$work/apt/parts" "$work/apt/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $mirror $release main" >"$work/apt/sources.list"
echo "deb-src [signed-by=$keyring] $mirror $release-updates main" >>"$work/apt/sources.list"
apt_own=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
    -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
    # An archive out of reach fails in a minute, not never.
    -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20 -o Acquire::Retries=2)
echo "--- fetching the source of qt6-base $debian_version from $mirror" >&2
timeout 600 apt-get "${apt_own[@]}" --error-on=any update >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    fail "the source archive $mirror ($release, deb-src) cannot be reached"
}
mkdir "$work/source"
(cd "$work/source" && timeout 1200 apt-get "${apt_own[@]}" source --download-only "qt6-base=$debian_version") \
    >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    fail "the source of qt6-base $debian_version cannot be fetched from $mirror"
}
dpkg-source -x "$work/source"/qt6-base_*.dsc "$work/source/qtbase" >"$work/unpack.log" 2>&1 || {
    cat "$work/unpack.log" >&2
    fail "the source of qt6-base $debian_version does not unpack"
}

echo "--- configuring and building Qt $debian_version for Windows in $work" >&2
mkdir "$work/build"
# The host's Qt packages keep their CMake files in the multiarch folder.
host_cmake=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake
{
    cd "$work/build" \
        && "$work/source/qtbase/configure" -prefix "$prefix" "${flags[@]}" \
            -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
        && cmake --build . --parallel "$(nproc)" \
        && cmake --install .
} >"$work/build.log" 2>&1 || {
    tail -n 60 "$work/build.log" >&2
    fail "Qt's build failed; the lines above are the end of its log"
}
# What the zip must carry beside Qt's DLLs: the licences of Qt and of the
# libraries built into it, Debian's copyright file that says which is
# whose, and the source that the DLLs were built from, with the flags.
mkdir -p "$prefix/licenses"
cp "$work/source/qtbase/LICENSES"/*.txt "$prefix/licenses/"
cp "$work/source/qtbase/debian/copyright" "$prefix/licenses/qt6-base-copyright.txt"
{
    echo "Built from Debian's source package qt6-base $debian_version with $compiler $compiler_version,"
    echo "configured with:"
    printf '    %s\n' "${flags[@]}"
} >"$prefix/licenses/qt6-base-source.txt"
touch "$prefix/.built"
echo "Qt for Windows built in $((SECONDS - start)) s, $(du -sh "$prefix" | cut -f1) installed: $prefix" >&2
echo "$prefix"
