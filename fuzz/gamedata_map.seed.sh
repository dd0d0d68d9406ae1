#!/bin/sh
# Seeds: the test game's map files, plain and scrambled. Usage: CORPUS_DIR PLAVO_TOOL
set -eu
. "$(dirname "$0")/gamedata_seed_common.sh"
for form in plain scrambled; do
  for map in "$work/$form/Data/MapData/"*.map; do cp "$map" "$1/$form-$(basename "$map")"; done
done
