#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given), after installing what is missing.
# Further arguments go to the configure. The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs, by
# default one per processor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
