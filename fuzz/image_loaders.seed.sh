#!/bin/sh
# Seeds for the image loader fuzz target: one small file of each kind the chain reads, made with
# ImageMagick from a tiny picture (skipped quietly where it is missing).
out="$1"
# The library's own raw formats, which no outside tool writes.
printf 'BGRA\010\010\010\010\002\000\000\000\001\000\000\000\001\002\003\004\005\006\007\010' >"$out/seed-raw.bgra"
printf 'DBIM\004\000\000\000\004\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\051\000\000\000\010\000\000\000\000\000\000\000\001\000\000\000\004\377\377\000\000\344\000\000\000' >"$out/seed-dxt1.dbim"
command -v convert >/dev/null 2>&1 || exit 0
tmp=$(mktemp -d)
convert -size 6x5 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel "$tmp/base.png" || exit 0
i=0
for format in "png:" "png:-interlace PNG" "png:-colors 4 -define png:color-type=3 -define png:bit-depth=2" \
            "jpg:" "jpg:-colorspace Gray" "bmp:-type palette BMP3:" "bmp:-compress RLE -type palette BMP3:" \
            "bmp:-define bmp:subtype=RGB565 BMP:" "tga:" "tga:-compress RLE" "tga:-type palette" \
            "dds:-define dds:compression=dxt1" "dds:-define dds:compression=dxt5" "dds:-define dds:compression=none" \
            "tif:" "gif:" "gif:-colors 3" "ico:" ; do
  ext=${format%%:*}
  opts=${format#*:}
  prefix=""
  case "$opts" in *BMP3:) prefix="BMP3:"; opts=${opts%BMP3:};; *BMP:) prefix="BMP:"; opts=${opts%BMP:};; esac
  i=$((i + 1))
  # shellcheck disable=SC2086
  convert "$tmp/base.png" $opts "$prefix$out/seed$i.$ext" 2>/dev/null || true
done
rm -rf "$tmp"
