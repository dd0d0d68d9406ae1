#!/bin/sh
# Seeds: CommonEvent.dat of the test game, plain and scrambled. Usage: CORPUS_DIR PLAVO_TOOL
set -eu
. "$(dirname "$0")/gamedata_seed_common.sh"
for form in plain scrambled; do cp "$work/$form/Data/BasicData/CommonEvent.dat" "$1/$form.dat"; done
