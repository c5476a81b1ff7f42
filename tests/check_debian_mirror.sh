#!/usr/bin/env bash
# The fresh-install check's reading of apt's sources (debian_mirror.sh),
# over a table of source folders as Debian 12 machines have them: each row
# makes a folder like /etc/apt and names the archive it must find.
set -euo pipefail
source "$(dirname "$0")/debian_mirror.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# row NAME EXPECTED [FILE CONTENT]...: FILE is relative to the apt folder.
row() {
    local name=$1 expected=$2 apt_dir found
    shift 2
    apt_dir=$(mktemp -d "$work/apt.XXXXXX")
    mkdir -p "$apt_dir/sources.list.d"
    while [ $# -gt 0 ]; do
        printf '%s\n' "$2" >"$apt_dir/$1"
        shift 2
    done
    if ! found=$(debian_mirror "$apt_dir"); then
        echo "FAIL: $name: debian_mirror failed"
        failures=$((failures + 1))
    elif [ "$found" != "$expected" ]; then
        echo "FAIL: $name: found '$found', expected '$expected'"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

debian_sources='Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

row "debian.sources, as a container has it" http://deb.debian.org/debian \
    sources.list.d/debian.sources "$debian_sources"
row "sources.list, as debootstrap writes it" http://deb.debian.org/debian \
    sources.list 'deb http://deb.debian.org/debian bookworm main'
row "sources.list, as the installer writes it" http://ftp.de.debian.org/debian/ \
    sources.list '#deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 NETINST]/ bookworm main

deb http://security.debian.org/debian-security bookworm-security main non-free-firmware
deb-src http://security.debian.org/debian-security bookworm-security main non-free-firmware

deb-src http://ftp.de.debian.org/debian/ bookworm main non-free-firmware
deb http://ftp.de.debian.org/debian/ bookworm main non-free-firmware
deb http://ftp.de.debian.org/debian/ bookworm-updates main non-free-firmware'
row "one-line source with options" http://mirror.example/debian \
    sources.list 'deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian stable main'
row "one-line source with spaced options" http://mirror.example/debian \
    sources.list 'deb [ arch=amd64 ] http://mirror.example/debian bookworm main'
row "backports only, then the release in a .list file" http://deb.debian.org/debian \
    sources.list 'deb http://deb.debian.org/debian bookworm-backports main' \
    sources.list.d/debian.list 'deb http://deb.debian.org/debian bookworm main'
row "an empty sources.list beside debian.sources" http://deb.debian.org/debian \
    sources.list '# See sources.list.d/debian.sources' \
    sources.list.d/debian.sources "$debian_sources"
row "deb822: disabled, source-only and security stanzas first, a key inline" http://mirror.example/debian \
    sources.list.d/debian.sources 'Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Enabled: no

Types: deb-src
URIs: http://source.example/debian
Suites: bookworm

types: deb
uris: http://deb.debian.org/debian-security
suites: bookworm-security

# a comment before a stanza
Types: deb deb-src
URIs: http://mirror.example/debian http://second.example/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----'
row "a source list in sources.list.d only" http://deb.debian.org/debian \
    sources.list.d/debian.list 'deb http://deb.debian.org/debian bookworm main'
row "no sources at all" ''
row "security sources only" '' \
    sources.list 'deb http://security.debian.org/debian-security bookworm-security main'

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
