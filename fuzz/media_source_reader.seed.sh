#!/bin/sh
# Seeds for the source reader fuzz target: short tones in the containers it opens, made where
# ffmpeg is installed.
out="$1"
if command -v ffmpeg >/dev/null 2>&1; then
  ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=0.1" -ar 22050 "$out/seed.m4a" 2>/dev/null || true
  ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=0.1" -ar 22050 "$out/seed.wma" 2>/dev/null || true
  ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=0.1" -ar 22050 -c:a mp2 "$out/seed.mpg" 2>/dev/null || true
fi
