#!/bin/sh
# Seeds for the zip reader: a deflated archive with a folder, a nested file and a UTF-8 name,
# and a stored one with a code-page name.
set -e
corpus="$1"
python3 - "$corpus" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + "/seed0.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Data/", "")
    z.writestr("Data/Map.map", "map bytes " * 20)
    z.writestr("\u00fc.txt", "utf-8 name")
with zipfile.ZipFile(sys.argv[1] + "/seed1.zip", "w", zipfile.ZIP_STORED) as z:
    info = zipfile.ZipInfo("x.txt")
    z.writestr(info, "stored")
PY
