#!/usr/bin/env bash
# Checks the Debian package: lintian finds no error or warning, it holds
# what a user needs, Depends names the Qt 6 libraries, and its version is
# the one the build was made with.
#
#   check_package.sh DEB BUILD_DIR
set -euo pipefail
deb=$1 build=$2
fail() { echo "FAIL: $1"; exit 1; }
[ -s "$deb" ] || fail "there is no $deb"

project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package_version=$(dpkg-deb --field "$deb" Version)
[ "$package_version" = "$project_version" ] \
    || fail "the package is version $package_version, the project $project_version (debian/changelog)"

report=$(lintian --pedantic --display-info --display-experimental "$deb" 2>&1 \
    | grep -v '^running with root privileges' || true)
[ -n "$report" ] && echo "$report"
if grep -Eq '^[EW]: ' <<<"$report"; then fail "lintian reports errors or warnings"; fi

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
id=example.korvane.KorvaneEthernet
for file in usr/bin/korvane-ethernet usr/bin/korvane-board-sim usr/bin/korvane-led \
    usr/share/man/man1/korvane-ethernet.1.gz usr/share/man/man1/korvane-board-sim.1.gz \
    usr/share/man/man1/korvane-led.1.gz usr/share/bash-completion/completions/korvane-led \
    "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
    "usr/share/icons/hicolor/scalable/apps/$id.svg" "usr/share/icons/hicolor/48x48/apps/$id.png" \
    usr/share/doc/korvane-ethernet/copyright usr/share/doc/korvane-ethernet/changelog.gz; do
    grep -qx "./$file" <<<"$contents" || fail "the package lacks /$file"
done

depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
    grep -q "$library" <<<"$depends" || fail "Depends does not name $library: $depends"
done
[ "$(dpkg-deb --field "$deb" Recommends)" = qt6-wayland ] || fail "it does not recommend qt6-wayland"
[ "$(dpkg-deb --field "$deb" Section)" = electronics ] || fail "its section is not electronics"

# The manual pages come from --help, with the sections a user looks for.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb --extract "$deb" "$work"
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
man_page korvane-led | grep -qF SIOCOUTQ || fail "korvane-led(1) does not say what acknowledged means"
man_page korvane-board-sim | grep -qF 127.0.0.1 || fail "korvane-board-sim(1) does not name its default address"
echo "the package is lintian-clean, $(stat -c %s "$deb") bytes; Depends: $depends"
