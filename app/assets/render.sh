#!/usr/bin/env bash
# Renders every committed picture from the SVG sources in src/: the window's
# JPEG pictures (with twice-size renderings for high-DPI screens), the
# simulator's board, the window icon, and the desktop icons. The build
# only uses the outputs.
# Needs Debian's librsvg2-bin, imagemagick and icoutils.
set -euo pipefail
cd "$(dirname "$0")"

id=example.korvane.KorvaneEthernet
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# svg width height output.png [stylesheet.css]
render() { rsvg-convert ${5:+--stylesheet "$5"} -w "$2" -h "$3" "$1" -o "$4"; }

# A photograph: a touch of softness and sensor grain over the drawing,
# with the layers that the stylesheet, if any, shows. The grain is drawn on
# one thread: with more, each thread draws from a random stream of its own,
# and the grain would change with the machine's number of cores.
photo() {
    render src/board.svg "$1" "$2" "$work/board.png" "${4:-}"
    /usr/bin/convert -limit thread 1 "$work/board.png" -background white -flatten -blur 0x0.35 \
        -seed 7 -attenuate 0.35 +noise Gaussian -quality 92 -strip "$3"
}

# A small picture on white, kept sharp: no chroma subsampling.
picture() {
    render "src/$1.svg" "$2" "$3" "$work/$1.png"
    /usr/bin/convert "$work/$1.png" -background white -flatten \
        -sampling-factor 1x1 -quality 95 -strip "$4"
}

photo 449 270 board.jpg
photo 898 540 board@2x.jpg
# The simulator's board, with its LED dark and lit.
echo '.leds-dark { display: inline; }' >"$work/dark.css"
echo '.leds-dark, .led1-lit { display: inline; }' >"$work/lit.css"
for state in dark lit; do
    photo 449 270 "board-$state.jpg" "$work/$state.css"
    photo 898 540 "board-$state@2x.jpg" "$work/$state.css"
done
picture connection 34 32 connection.jpg
picture connection 68 64 connection@2x.jpg
picture lamp-on 29 26 lamp-on.jpg
picture lamp-on 58 52 lamp-on@2x.jpg
picture lamp-green 31 26 lamp-green.jpg
picture lamp-green 62 52 lamp-green@2x.jpg

# The icon's own drawing for a size: the plain one stays clear when small.
icon_source() { if [ "$1" -le 24 ]; then echo src/icon-small.svg; else echo src/icon.svg; fi; }

# The window icon: 16 to 48 px at 4 and 8 bits per pixel, 16 to 128 px at 32.
ico_args=()
for depth in 4 8; do
    colours=$((1 << depth))
    for size in 16 24 32 48; do
        render "$(icon_source "$size")" "$size" "$size" "$work/$size.png"
        # One palette entry stays free for the transparent background.
        /usr/bin/convert "$work/$size.png" -channel A -threshold 50% +channel \
            -dither None -colors $((colours - 1)) "PNG8:$work/$size-$depth.png"
        ico_args+=(-b "$depth" "$work/$size-$depth.png")
    done
done
for size in 16 24 32 48 64 72 128; do
    render "$(icon_source "$size")" "$size" "$size" "$work/$size-32.png"
    ico_args+=(-b 32 "$work/$size-32.png")
done
icotool -c -o korvane-ethernet.ico "${ico_args[@]}"

# Desktop icons.
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "../desktop/icons/hicolor/${size}x${size}/apps"
    render "$(icon_source "$size")" "$size" "$size" "../desktop/icons/hicolor/${size}x${size}/apps/$id.png"
done
mkdir -p ../desktop/icons/hicolor/scalable/apps
rsvg-convert -f svg src/icon.svg -o "../desktop/icons/hicolor/scalable/apps/$id.svg"
