#!/bin/sh
# Seeds for the Theora movie fuzz target: small test movies from plavo-tool, with and without a
# Vorbis track.
out="$1"
tool="$2"
"$tool" movie make "$out/seed-ramp.ogv" --frames 12 --size 32x32 >/dev/null 2>&1 || true
"$tool" movie make "$out/seed-sound.ogv" --frames 6 --size 16x16 --sound --colour >/dev/null 2>&1 || true
