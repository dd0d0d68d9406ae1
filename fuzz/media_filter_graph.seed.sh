#!/bin/sh
# Seeds for the filter graph fuzz target: short movies with sound and a bare MP3, made where
# ffmpeg is installed. The first byte of each picks the extension the file is opened under.
out="$1"
if command -v ffmpeg >/dev/null 2>&1; then
  src="testsrc=size=32x24:rate=25:duration=0.2"
  tone="sine=frequency=440:duration=0.2"
  ffmpeg -v error -f lavfi -i "$src" -f lavfi -i "$tone" -c:v mpeg1video -c:a mp2 -shortest "$out/seed.mpg" 2>/dev/null || true
  ffmpeg -v error -f lavfi -i "$src" -c:v libx264 -pix_fmt yuv420p -g 3 "$out/seed.mp4" 2>/dev/null || true
  ffmpeg -v error -f lavfi -i "$src" -f lavfi -i "$tone" -c:v mpeg4 -c:a pcm_s16le -shortest "$out/seed.avi" 2>/dev/null || true
  ffmpeg -v error -f lavfi -i "$tone" -c:a libmp3lame "$out/seed.mp3" 2>/dev/null || true
fi
