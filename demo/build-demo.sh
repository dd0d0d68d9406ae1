#!/bin/sh
# Builds the demo game's data beside the player: build-demo.sh PLAVO_TOOL OUTDIR.
# The demo's data is written by the developer tool once the test-game writer exists.
set -eu
tool="$1"
out="$2"
mkdir -p "$out"
if "$tool" 2>&1 | grep -q "data make-demo"; then
  "$tool" data make-demo "$out"
fi
