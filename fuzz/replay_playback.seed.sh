#!/bin/sh
# Seeds for the replay playback: a flags byte (bit 0 test play), then the stream's entries, a
# code byte and its value (one byte for a run, four little-endian bytes for codes 250 and 251).
set -e
corpus="$1"
seed='\372\001\000\000\000'
# Three frames of the decision button, one of nothing, then the end.
printf "\000$seed\003\020\001\000" > "$corpus/ends"
# The same in test play, where every frame raises a box that the stream's decision frames close.
printf "\001$seed\005\020\005\000\005\020\005\000\005\020\001\000" > "$corpus/ends-in-boxes"
# A seed check that does not hold, at read position 10, then two more frames.
printf "\000$seed\001\000\001\010\001\000\001\004\001\000\001\002\001\000\001\001\001\000\373\071\060\000\000\002\000" > "$corpus/seed-mismatch"
# A long walk: sixteen runs of 240 frames over the directions, the decision button among them.
long="\000$seed"
for bits in 001 002 004 010 020 001 002 004 010 020 001 002 004 010 020 000; do long="$long\\360\\$bits"; done
printf "$long" > "$corpus/long-run"
