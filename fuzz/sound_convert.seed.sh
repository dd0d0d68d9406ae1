#!/bin/sh
# Seeds for the sound conversion fuzz target: short tones as WAVE (with a loop), Ogg Vorbis (with
# loop comments), Opus, MP3 and compressed WAVE (ADPCM, G.711, GSM), each made where its encoder
# is installed, and a loop-tag text.
out="$1"
tool="$2"
tmp=$(mktemp -d)
"$tool" sound tone "$tmp/tone.wav" 0.05 8000 1 10 200 >/dev/null 2>&1 && cp "$tmp/tone.wav" "$out/seed-tone.wav"
"$tool" sound tone "$tmp/stereo.wav" 0.1 22050 2 >/dev/null 2>&1 || true
printf 'LOOPSTART=100\r\nLOOPLENGTH=50\r\n' >"$out/seed-loop.txt"
if command -v oggenc >/dev/null 2>&1; then
  oggenc -Q -c LOOPSTART=10 -c LOOPLENGTH=100 -o "$out/seed.ogg" "$tmp/stereo.wav" 2>/dev/null || true
fi
if command -v opusenc >/dev/null 2>&1; then
  opusenc --quiet --bitrate 16 "$tmp/stereo.wav" "$out/seed.opus" 2>/dev/null || true
fi
if command -v lame >/dev/null 2>&1; then
  lame --quiet -b 32 "$tmp/stereo.wav" "$out/seed.mp3" 2>/dev/null || true
fi
if command -v ffmpeg >/dev/null 2>&1; then
  for codec in adpcm_ms adpcm_ima_wav pcm_alaw pcm_mulaw; do
    ffmpeg -v error -i "$tmp/stereo.wav" -t 0.05 -c:a $codec "$out/seed-$codec.wav" 2>/dev/null || true
  done
  ffmpeg -v error -i "$tmp/stereo.wav" -t 0.05 -ar 8000 -ac 1 -c:a gsm_ms "$out/seed-gsm.wav" 2>/dev/null || true
fi
rm -rf "$tmp"
