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
mkdir -p "$out/Data/System" "$out/Data/Characters" "$out/Data/Tiles" "$out/Data/Autotiles" "$out/Data/Pictures"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/boot.txt" "$out/Data/System/boot.png"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/gauge.txt" "$out/Data/System/gauge.png"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/player.txt" "$out/Data/Characters/player.png"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/npc.txt" "$out/Data/Characters/npc.png"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/tiles.txt" "$out/Data/Tiles/demo.png"
# The town's autotiles; the sky panorama, the mist, the title screen and the townsperson's face.
for image in water wall floor; do
  SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/$image.txt" "$out/Data/Autotiles/$image.png"
done
for image in sky fog title face; do
  SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/$image.txt" "$out/Data/Pictures/$image.png"
done
# The message and choice windows' images.
for image in wait box cursor; do
  SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" "$tool" draw "$here/images/$image.txt" "$out/Data/System/$image.png"
done
# Sounds: the start map's MIDI tune, a second music and the choice sounds.
mkdir -p "$out/Data/Music" "$out/Data/Sounds"
"$tool" sound midi-tune "$out/Data/Music/theme.mid"
"$tool" sound tone "$out/Data/Music/field.wav" 2 22050 2
"$tool" sound tone "$out/Data/Sounds/cursor.wav" 0.05 22050 1
"$tool" sound tone "$out/Data/Sounds/decide.wav" 0.15 22050 1
