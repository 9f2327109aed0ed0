#!/usr/bin/env bash
# Builds the program and runs a merge over a scratch folder of example segments that it
# writes itself, so nothing of yours is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
scratch=$(mktemp -d /tmp/sacmerge-example-XXXXXX)
build/make-segments "$scratch"
echo "before:"; (cd "$scratch" && ls -lR)
build/merge-run "$scratch"
echo "after:"; (cd "$scratch" && ls -lR)
