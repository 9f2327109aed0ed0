#!/usr/bin/env bash
# Runs ctest in a build folder and then names each skipped test with the reason it gave,
# which ctest's summary leaves out:
#   run-tests.sh BUILD-FOLDER [RUNNER...] -- [CTEST-ARGUMENTS...]
# RUNNER is a command that ctest runs under (setpriv ... for another user). The exit status
# is ctest's.
set -uo pipefail
folder=$1
shift
runner=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  runner+=("$1")
  shift
done
[ $# -gt 0 ] && shift

(cd "$folder" && "${runner[@]}" ctest --output-on-failure "$@")
status=$?

log=$folder/Testing/Temporary/LastTest.log
if [ -r "$log" ]; then
  awk '
    /: Skipped$/ { reading = 1; reason = ""; next }
    reading && /^\[  SKIPPED \] / {
      name = $4
      if (!(name in seen)) {
        seen[name] = 1
        if (!count++) print "Skipped tests and why:"
        print "  " name ": " (reason == "" ? "(no reason given)" : reason)
      }
      reading = 0
      next
    }
    reading { reason = reason == "" ? $0 : reason " " $0 }
  ' "$log"
fi
exit $status
