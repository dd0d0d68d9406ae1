#!/bin/sh
# Builds the demo game's data beside the player: build-demo.sh PLAVO_TOOL OUTDIR.
# The data comes from the test-game writer (plavo-tool data make-demo); the images are drawn
# from the small scripts in demo/images with plavo-tool draw.
set -eu
tool="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
"$tool" data make-demo "$out"
mkdir -p "$out/Data/System" "$out/Data/Characters" "$out/Data/Tiles"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/boot.txt" "$out/Data/System/boot.png"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/gauge.txt" "$out/Data/System/gauge.png"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/player.txt" "$out/Data/Characters/player.png"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/tiles.txt" "$out/Data/Tiles/demo.png"
