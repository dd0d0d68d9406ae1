#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Quick when everything is already there: it asks dpkg first and calls apt-get only for
# what is missing.
set -euo pipefail

packages=(
  # build and test
  build-essential cmake ninja-build ccache pkg-config git python3
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  xvfb xdotool imagemagick
  libpixman-1-dev
  # the interpreter benchmark's reference (linked into that benchmark only)
  liblua5.4-dev
  # the program
  libsdl2-dev libx11-dev libxcb1-dev zlib1g-dev libminizip-dev libpng-dev libjpeg-dev libtiff-dev
  libogg-dev libvorbis-dev libopus-dev libopusfile-dev libtheora-dev libbullet-dev
  libfreetype-dev libfontconfig-dev libcurl4-openssl-dev libfluidsynth-dev fluid-soundfont-gm
  libmpg123-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  fonts-ipafont-gothic fonts-nanum fonts-wqy-microhei
  # the Latin face the font tests and their golden pictures draw with
  fonts-dejavu-core
  # the platform image decoder (GIF, ICO and the other formats no built-in loader reads)
  libgdk-pixbuf-2.0-dev
  # the sound tests' encoders and reference decoders
  vorbis-tools opus-tools mpg123 lame ffmpeg
  # the hardware back ends: OpenGL through libepoxy, Mesa's drivers (llvmpipe under Xvfb)
  libepoxy-dev libgl1-mesa-dri libegl-mesa0 mesa-utils
  # the font benchmark's reference only
  libsdl2-ttf-dev
  # the filter benchmark's reference only (OpenCV's image processing, without its other modules)
  libopencv-imgproc-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
