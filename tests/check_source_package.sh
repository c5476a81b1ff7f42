#!/usr/bin/env bash
# Builds the Debian source package from a clean copy of the tree, as a
# maintainer would from a fresh checkout, and unpacks it again.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "FAIL: $1"; exit 1; }

# What a package build writes is neither tracked nor left untracked.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    generated='\.debhelper\.log$|\.substvars$|^debian/files$|debhelper-build-stamp|^debian/\.debhelper/|^debian/korvane-(ethernet|led)(-dbgsym)?/|^debian/tmp/'
    tracked=$(git ls-files debian | grep -E "$generated" || true)
    [ -z "$tracked" ] || fail "files that a package build writes are tracked: $tracked"
    stray=$(git status --porcelain --untracked-files=all -- debian | sed -n 's/^?? //p')
    [ -z "$stray" ] || fail "a package build leaves files that .gitignore does not cover: $stray"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The files git knows, as they are now: committed or not, never a build.
# Outside a git checkout, the tree without its build folders.
mkdir "$work/korvane-ethernet"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard \
        | tar --null --files-from=- --ignore-failed-read --warning=no-failed-read -cf -
else
    tar --exclude='./build*' --exclude=./debian/.debhelper --exclude=./debian/files -cf - .
fi | tar -C "$work/korvane-ethernet" -xf -

(cd "$work/korvane-ethernet" && dpkg-buildpackage -S -us -uc) >"$work/build.log" 2>&1 \
    || { cat "$work/build.log"; fail "the source package does not build"; }
dsc=$(ls "$work"/*.dsc)
(cd "$work" && dpkg-source -x "$dsc" unpacked) >/dev/null || fail "the source package does not unpack"
[ -f "$work/unpacked/CMakeLists.txt" ] || fail "the source package lacks CMakeLists.txt"
echo "the source package builds: $(basename "$dsc"), $(du -k "$work"/*.tar.* | cut -f1) KiB"
