#!/usr/bin/env bash
# Builds the fuzz targets with Clang and runs all four at once, each for SECONDS (default
# 600) with WORKERS processes (default 3), seeded with the generated corpus and, where it
# is there, the shared folder of real SAC files. Everything a run writes (new corpus
# entries, crash inputs, logs) goes under WORK (default /tmp/sacmerge-fuzz), never into the
# repository.
#
#   bash fuzz/run-fuzzers.sh [SECONDS] [WORKERS] [WORK]
set -euo pipefail
seconds=${1:-600}
workers=${2:-3}
work=${3:-/tmp/sacmerge-fuzz}
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
real="$root/../shared/data/real-sac"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target make-seeds \
    fuzz-header fuzz-recognition fuzz-samples fuzz-merge-run >/dev/null

mkdir -p "$work"
rm -rf "$work/seeds"
"$build/fuzz/make-seeds" "$work/seeds" >/dev/null

declare -A max_len=([header]=632 [recognition]=1024 [samples]=4096 [merge-run]=8192)
pids=()
for target in header recognition samples merge-run; do
    mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
    seeds=("$work/seeds/$target")
    [ -d "$root/fuzz/regressions/$target" ] && seeds+=("$root/fuzz/regressions/$target")
    [ -d "$real" ] && seeds+=("$real")
    dict=()
    [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
    # Fork mode goes on after a crash, a timeout or an out-of-memory input and keeps each
    # one under artifacts/, so one campaign can report several findings.
    (cd "$work/$target" && "$build/fuzz/fuzz-$target" corpus "${seeds[@]}" "${dict[@]}" \
        -fork="$workers" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 \
        -max_len="${max_len[$target]}" -artifact_prefix=artifacts/ -print_final_stats=1 \
        >log 2>&1) &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

for target in header recognition samples merge-run; do
    last=$(grep -E '^#[0-9]+' "$work/$target/log" | tail -1 || true)
    findings=$(find "$work/$target/artifacts" -type f | wc -l)
    echo "$target: ${last:-no progress line} | files under artifacts/: $findings"
done
