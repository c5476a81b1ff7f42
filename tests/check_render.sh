#!/usr/bin/env bash
# app/assets/render.sh renders the same bytes on every machine, so that a
# second run leaves the committed pictures as they are: two copies of the
# sources, rendered with ImageMagick's thread limit at 1 and at 16, must
# come out the same. Exits 77, counted as skipped, where a renderer is
# missing.
set -euo pipefail
for tool in rsvg-convert /usr/bin/convert icotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for threads in 1 16; do
    mkdir -p "$work/$threads/desktop"
    cp -r "$(dirname "$0")/../app/assets" "$work/$threads/"
    MAGICK_THREAD_LIMIT=$threads bash "$work/$threads/assets/render.sh"
done
if ! diff -r -q "$work/1" "$work/16"; then
    echo "FAIL: render.sh renders other bytes with another number of threads"
    exit 1
fi
echo "render.sh renders the same bytes on 1 and on 16 threads"
