#!/usr/bin/env bash
# Runs the test suites with a build beside them at the lowest priority, for `make test`:
#   scripts/beside.sh 'SUITES COMMAND' 'BUILD COMMAND'
# The suites spend most of their time waiting, and the build at the lowest priority fills the
# cores they leave idle without slowing what they wait for. Once the suites have ended, the build
# goes on at the ordinary priority: at the lowest it takes only what nothing else wants, and on a
# machine busy with other work it crawled (beside eight busy loops on eight cores, the sanitized
# build made a hundred objects in the 24 minutes after the suites had ended). Root (as in CI) may
# raise the priority of the running build again, and the compiles under way go on; without that
# right the build is stopped and run again, going on from where it stopped (what was compiling
# then is compiled again: on two cores, up to two of the sanitized build's largest steps, of a
# minute or more each). Either way it is run once more at the end, to show any error (its output
# beside the suites is not kept). Fails when either fails.
set -uo pipefail
suites="$1"
build="$2"
# The build in a process group of its own, so that stopping it stops its compilers too.
set -m
nice -n 19 bash -c "$build" >/dev/null 2>&1 &
beside=$!
set +m
# Its own group is out of reach of an interrupt meant for this one (Ctrl-C, a CI time limit):
# it ends with the script whatever ends it.
trap 'kill -TERM -- "-$beside" 2>/dev/null' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bash -c "$suites"
suites_status=$?

if kill -0 "$beside" 2>/dev/null; then
  echo "beside.sh: the suites have ended; the build goes on at the ordinary priority"
  if renice 0 -g "$beside" >/dev/null 2>&1; then
    # A compile started just as the group was changed may have taken the old priority from its
    # parent: change the group again until the build ends.
    while kill -0 "$beside" 2>/dev/null; do
      sleep 1
      renice 0 -g "$beside" >/dev/null 2>&1
    done
  else
    kill -TERM -- "-$beside" 2>/dev/null
  fi
fi
wait "$beside" 2>/dev/null
# Run again whether it ended or was stopped: up to date, it only checks; failed, it shows why.
bash -c "$build"
build_status=$?

[ "$suites_status" -eq 0 ] && [ "$build_status" -eq 0 ]
