#!/bin/sh
# Seeds: the test game's database pairs joined as the target expects. Usage: CORPUS_DIR PLAVO_TOOL
set -eu
. "$(dirname "$0")/gamedata_seed_common.sh"
for form in plain scrambled; do
  for base in DataBase CDataBase SysDataBase; do
    { cat "$work/$form/Data/BasicData/$base.dat"; printf '\n--project--\n'
      cat "$work/$form/Data/BasicData/$base.project"; } >"$1/$form-$base"
  done
done
