#!/bin/sh
# Seeds for the MIDI file reader: a one-track file with a tempo change, running status, a
# program change and an end mark, and a two-track file in SMPTE time.
set -e
corpus="$1"
printf 'MThd\000\000\000\006\000\000\000\001\003\350MTrk\000\000\000\032\000\377\121\003\007\241\040\000\300\120\000\220\074\144\012\100\144\201\000\200\074\000\000\377\057\000' > "$corpus/seed0.mid"
printf 'MThd\000\000\000\006\000\001\000\002\347\050MTrk\000\000\000\004\000\377\057\000MTrk\000\000\000\010\000\220\074\144\000\377\057\000' > "$corpus/seed1.mid"
