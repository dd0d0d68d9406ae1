#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Quick when everything is already there: it asks dpkg first and calls apt-get only for
# what is missing. With package names as arguments it installs those instead of the list.
# Another package manager run (`make run` and `make test` started at once, an unattended
# upgrade) holds apt's and dpkg's locks: it waits for them, saying so, for up to
# PLAVO_APT_LOCK_WAIT seconds (600 by default) before it fails.
set -euo pipefail

packages=(
  # build and test
  build-essential cmake ninja-build ccache pkg-config git python3
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  xvfb xdotool imagemagick
  # the soak's reading of the player's live heap and the sanitizer's pools
  gdb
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

[ $# -gt 0 ] && packages=("$@")

# One dpkg query for the whole list (one per package took about 12 s on a busy machine, paid at
# every `make` target that builds); a package dpkg does not know is not in its answer (and makes
# dpkg-query fail, which is no failure here).
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "install" && $3 == "ok" && $4 == "installed" { printf "%s ", $1 }' || true)"
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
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
lock_wait="${PLAVO_APT_LOCK_WAIT:-600}"
err="$(mktemp)"
trap 'rm -f "$err"' EXIT

# Runs apt-get; while another run holds a lock it needs, says so once and tries again for up to
# lock_wait seconds. apt-get waits for dpkg's lock itself when told how long; the lock of the
# package lists (`apt-get update`) and of the download cache it takes without waiting, so those
# are tried again every few seconds. Its messages are read in English to tell a lock from an error.
apt_get() {
  local deadline=0 left=0
  while :; do
    if "${sudo_cmd[@]}" env LC_ALL=C apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>"$err"; then
      cat "$err" >&2
      return 0
    fi
    if ! grep -q 'Could not get lock\|Unable to acquire the dpkg frontend lock\|Unable to lock' "$err"; then
      cat "$err" >&2
      return 1
    fi
    if [ "$deadline" -eq 0 ]; then
      echo "install-deps: another package manager run holds its lock ($(grep -o -m1 'held by process.*' "$err" || echo 'apt or dpkg')); waiting for it, up to ${lock_wait} s" >&2
      deadline=$((SECONDS + lock_wait))
    elif [ "$SECONDS" -ge "$deadline" ]; then
      cat "$err" >&2
      echo "install-deps: another package manager run still holds its lock after ${lock_wait} s; run this again when it has ended" >&2
      return 1
    else
      sleep 3
    fi
    left=$((deadline - SECONDS))
    [ "$left" -gt 0 ] || left=0
  done
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
