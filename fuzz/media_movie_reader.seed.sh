#!/bin/sh
# Seeds for the movie reader fuzz target: short movies of the test pattern in the containers
# and codecs games ship, made where ffmpeg is installed.
out="$1"
if command -v ffmpeg >/dev/null 2>&1; then
  src="testsrc=size=32x24:rate=25:duration=0.2"
  ffmpeg -v error -f lavfi -i "$src" -c:v libx264 -pix_fmt yuv420p -g 3 "$out/seed.mp4" 2>/dev/null || true
  ffmpeg -v error -f lavfi -i "$src" -c:v mpeg1video "$out/seed.mpg" 2>/dev/null || true
  ffmpeg -v error -f lavfi -i "$src" -c:v mjpeg "$out/seed_mjpeg.avi" 2>/dev/null || true
  ffmpeg -v error -f lavfi -i "$src" -c:v mpeg4 "$out/seed_mpeg4.avi" 2>/dev/null || true
  ffmpeg -v error -f lavfi -i "$src" -c:v wmv2 "$out/seed.wmv" 2>/dev/null || true
fi
