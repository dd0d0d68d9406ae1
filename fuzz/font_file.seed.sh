#!/bin/sh
# Seeds for the font file fuzz target: one small installed outline font, its first kilobytes
# (a cut file) and a header alone.
set -e
corpus="$1"
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf
[ -f "$font" ] || exit 0
cp "$font" "$corpus/whole.ttf"
head -c 4096 "$font" > "$corpus/cut.ttf"
head -c 12 "$font" > "$corpus/header.ttf"
