#!/usr/bin/env bash
# Checks the two Debian packages: lintian finds no error or warning, each
# holds what a user needs, their programs search no needless folder for
# libraries, the window's names the Qt 6 libraries and recommends
# korvane-led, korvane-led needs no Qt and takes over its files from older
# window packages, and their version is the one the build was made with.
#
#   check_package.sh WINDOW_DEB LED_DEB BUILD_DIR
set -euo pipefail
deb=$1 led_deb=$2 build=$3
fail() { echo "FAIL: $1"; exit 1; }
[ -s "$deb" ] || fail "there is no $deb"
[ -s "$led_deb" ] || fail "there is no $led_deb"

# The Debian version is the project's, with "+N" for changes to the
# packaging alone (as when a program moved into a package of its own).
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for package in "$deb" "$led_deb"; do
    package_version=$(dpkg-deb --field "$package" Version)
    [ "${package_version%%+*}" = "$project_version" ] \
        || fail "$package is version $package_version, the project $project_version (debian/changelog)"
done

report=$(lintian --pedantic --display-info --display-experimental "$deb" "$led_deb" 2>&1 \
    | grep -v '^running with root privileges' || true)
[ -n "$report" ] && echo "$report"
if grep -Eq '^[EW]: ' <<<"$report"; then fail "lintian reports errors or warnings"; fi

has_files() {
    local package=$1
    shift
    local contents file
    contents=$(dpkg-deb --contents "$package" | awk '{ print $6 }')
    for file in "$@"; do
        grep -qx "./$file" <<<"$contents" || fail "$(basename "$package") lacks /$file"
    done
}
id=example.korvane.KorvaneEthernet
has_files "$deb" usr/bin/korvane-ethernet usr/bin/korvane-board-sim \
    usr/share/man/man1/korvane-ethernet.1.gz usr/share/man/man1/korvane-board-sim.1.gz \
    "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
    "usr/share/icons/hicolor/scalable/apps/$id.svg" "usr/share/icons/hicolor/48x48/apps/$id.png" \
    usr/share/doc/korvane-ethernet/copyright usr/share/doc/korvane-ethernet/changelog.gz
has_files "$led_deb" usr/bin/korvane-led usr/share/man/man1/korvane-led.1.gz \
    usr/share/bash-completion/completions/korvane-led \
    usr/share/doc/korvane-led/copyright usr/share/doc/korvane-led/changelog.gz
if dpkg-deb --contents "$deb" | grep -q korvane-led; then fail "the window's package still holds korvane-led's files"; fi

depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
    grep -q "$library" <<<"$depends" || fail "Depends does not name $library: $depends"
done
recommends=$(dpkg-deb --field "$deb" Recommends)
for package in korvane-led qt6-wayland; do
    grep -qw "$package" <<<"$recommends" || fail "it does not recommend $package: $recommends"
done
led_depends=$(dpkg-deb --field "$led_deb" Depends)
if grep -Eq 'qt|libgl|libx' <<<"$led_depends"; then fail "korvane-led depends on a toolkit: $led_depends"; fi
for field in Breaks Replaces; do
    grep -q 'korvane-ethernet (<< ' <<<"$(dpkg-deb --field "$led_deb" "$field")" \
        || fail "korvane-led has no $field for the window's older packages"
done
for package in "$deb" "$led_deb"; do
    [ "$(dpkg-deb --field "$package" Section)" = electronics ] || fail "$(basename "$package") is not in electronics"
done

# The manual pages come from --help, with the sections a user looks for.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb --extract "$deb" "$work"
dpkg-deb --extract "$led_deb" "$work"
man_page() { zcat "$work/usr/share/man/man1/$1.1.gz"; }
man_page korvane-ethernet | grep -qF -- '\-\-host' \
    || fail "the manual page of korvane-ethernet does not describe --host"
man_page korvane-board-sim | grep -qF -- 'close\-after' \
    || fail "the manual page of korvane-board-sim does not describe --close-after"
for program in korvane-ethernet korvane-board-sim korvane-led; do
    for section in 'EXIT STATUS' 'EXAMPLES' 'SEE ALSO'; do
        man_page "$program" | grep -Eq "^\.SH \"?$section\"?$" \
            || fail "the manual page of $program has no $section"
    done
done
man_page korvane-ethernet | grep -qF 192.168.0.3 || fail "korvane-ethernet(1) does not name the default address"
man_page korvane-led | grep -qF 192.168.0.3 || fail "korvane-led(1) does not name the default address"
man_page korvane-led | grep -qF tcpi_bytes_acked || fail "korvane-led(1) does not say what acknowledged means"
if man_page korvane-led | grep -q 'Arguments:'; then fail "korvane-led(1) has a stray Arguments: heading"; fi
man_page korvane-board-sim | grep -qF 127.0.0.1 || fail "korvane-board-sim(1) does not name its default address"
# Qt is the system's: the programs search no folder of their own for libraries.
bash "$(dirname "$0")/check_runpath.sh" "$work"/usr/bin/* || fail "a packaged program has a needless search path"
echo "the packages are lintian-clean:"
echo "  $(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $depends"
echo "  $(basename "$led_deb"): $(stat -c %s "$led_deb") bytes; Depends: $led_depends"
