#!/bin/sh
# Seeds for the archive index fuzz target: small archives packed by plavo-tool in each form
# (raw and packed index, keyed and not, whole and head-and-tail Huffman).
set -e
corpus="$1"
tool="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Data/BasicData/Map"
printf 'game settings' > "$work/Data/BasicData/Game.dat"
printf 'event' > "$work/Data/BasicData/Map/Map001.map"
awk 'BEGIN { for (i = 0; i < 400; i++) printf "row %d,%d\n", i % 7, i }' > "$work/Data/list.csv"
: > "$work/Data/empty.txt"
n=0
for options in "--coding none --raw-index" "--coding lz" "--coding huffman --huffman-span 1" \
               "--coding both --huffman-span 1 --no-key" "--coding both --raw-index --no-key" "--coding auto"; do
  # The target opens its archives with the library's default key, so the seeds are packed with it.
  # A key also brings its key file beside the archive: it stays in the work folder.
  # shellcheck disable=SC2086
  "$tool" archive pack --key QWPNTVKS $options "$work/Data" "$work/seed.zelk"
  mv "$work/seed.zelk" "$corpus/seed$n.zelk"
  n=$((n + 1))
done
