#!/usr/bin/env bash
# Installs the Debian packages into a fresh Debian 12 made with debootstrap,
# as a user would with apt, and checks them there: korvane-led alone pulls
# in no toolkit and answers, as root and as an ordinary user; then the
# window's package beside it: the programs answer, the window starts
# offscreen and as a real window in Xvfb, the desktop entry and manual
# pages are in place, and removing the packages leaves no file behind. It
# needs root and the Debian archive that apt on this machine uses, so it is
# run by hand, as root, not by the test command:
#
#   tests/fresh_install.sh build-package/korvane-ethernet_VERSION_amd64.deb \
#       build-package/korvane-led_VERSION_amd64.deb
#
# It installs what it needs on this machine (debootstrap, xvfb, xdotool)
# with apt-get first.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 korvane-ethernet_VERSION_amd64.deb korvane-led_VERSION_amd64.deb" >&2
    exit 2
fi
source "$(dirname "$0")/debian_mirror.sh"

deb=$(realpath "$1")
led_deb=$(realpath "$2")
[ "$(id -u)" -eq 0 ] || { echo "run this as root" >&2; exit 1; }
missing=()
for package in debootstrap xvfb xdotool; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "--- apt-get install ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
fi

# The archive this machine's apt already uses.
mirror=$(debian_mirror /etc/apt)
[ -n "$mirror" ] || { echo "no Debian archive is configured for apt in /etc/apt" >&2; exit 1; }

root=$(mktemp -d /var/tmp/korvane-fresh.XXXXXX)
# A system's / is open to all: apt's download user must reach its folders.
chmod 755 "$root"
cleanup() {
    umount "$root/dev/pts" 2>/dev/null || true
    umount -R "$root/proc" 2>/dev/null || true
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $1"; exit 1; }
inside() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "--- making a fresh Debian 12 in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 \
    || { cat "$root.debootstrap.log"; fail "debootstrap failed"; }
rm -f "$root.debootstrap.log"
# With its security updates, as a user's machine has them.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
    rm -f "$root/etc/apt/sources.list"
fi
mount -t proc proc "$root/proc"
# apt and dpkg write their logs to a terminal of their own.
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
cp "$deb" "$led_deb" "$root/tmp/"
before=$(inside dpkg-query -W -f='${Package}\n' | sort)
inside apt-get update -q >/dev/null

echo "--- apt-get install ./$(basename "$led_deb")"
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./tmp/$(basename "$led_deb")" \
    | grep -E '^(After this operation|[0-9]+ upgraded)'
after=$(inside dpkg-query -W -f='${Package}\n' | sort)
echo "packages pulled in by korvane-led: $(comm -13 <(echo "$before") <(echo "$after") | wc -l)"
comm -13 <(echo "$before") <(echo "$after") | grep -qi qt && fail "korvane-led pulled in Qt"
project_version=$(dpkg-deb --field "$deb" Version)
project_version=${project_version%%+*}
[ "$(inside korvane-led --version)" = "korvane-led $project_version" ] || fail "korvane-led --version"
inside useradd --create-home tester
# As an ordinary user, in a loopback-only namespace, against nothing: refused.
unshare -n sh -c 'ip link set lo up && chroot "$1" su tester -c "korvane-led --host 127.0.0.1 --port 9 on"
    echo "status $?"' _ "$root" | grep -qx 'status 3' || fail "korvane-led as an ordinary user"
before=$after

echo "--- apt-get install ./$(basename "$deb")"
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./tmp/$(basename "$deb")" \
    | tee "$root/tmp/install.log" | grep -E '^(After this operation|[0-9]+ upgraded)'
after=$(inside dpkg-query -W -f='${Package}\n' | sort)
echo "packages pulled in: $(comm -13 <(echo "$before") <(echo "$after") | wc -l)"
echo "installed size of the package: $(inside dpkg-query -W -f='${Installed-Size}' korvane-ethernet) KiB"

echo "--- what the package put in place"
for file in /usr/bin/korvane-ethernet /usr/bin/korvane-board-sim /usr/bin/korvane-led \
    /usr/share/applications/example.korvane.KorvaneEthernet.desktop \
    /usr/share/metainfo/example.korvane.KorvaneEthernet.metainfo.xml \
    /usr/share/man/man1/korvane-ethernet.1.gz /usr/share/man/man1/korvane-board-sim.1.gz \
    /usr/share/man/man1/korvane-led.1.gz /usr/share/bash-completion/completions/korvane-led; do
    [ -s "$root$file" ] || fail "$file is missing"
done
[ "$(inside korvane-ethernet --version)" = "korvane-ethernet $project_version" ] || fail "--version"
inside korvane-board-sim --help | grep -q -- --close-after || fail "the simulator's --help"

# The window, offscreen and then in an X server, in a network namespace
# that has only loopback: it is started, never connected.
echo "--- the window starts"
unshare -n chroot "$root" env -i PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
    timeout 3 korvane-ethernet && fail "the offscreen window ended by itself" || [ $? -eq 124 ] \
    || fail "the offscreen window did not start"
unshare -n bash -c '
    ip link set lo up
    Xvfb :42 -nolisten tcp -screen 0 800x600x24 >/dev/null 2>&1 &
    sleep 1
    chroot "$1" env -i PATH=/usr/bin:/bin DISPLAY=:42 QT_QPA_PLATFORM=xcb korvane-ethernet &
    window=$(DISPLAY=:42 timeout 20 xdotool search --sync --onlyvisible --name "^Korvane Ethernet - ")
    kill %2 %1
    [ -n "$window" ]' _ "$root" || fail "the window did not appear in Xvfb"
echo "the window started offscreen and in Xvfb"

echo "--- apt-get purge korvane-ethernet korvane-led"
files=$(inside dpkg -L korvane-ethernet korvane-led)
inside env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q korvane-ethernet korvane-led >/dev/null
while read -r path; do
    [ -f "$root$path" ] && fail "$path is left behind"
done <<<"$files"
echo "removed without leaving a file behind"
echo "PASS"
