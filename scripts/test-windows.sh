#!/usr/bin/env bash
# The Windows pass: cross-builds the core, its tests and merge-run for 64-bit Windows with
# mingw-w64, runs every core test through Wine, and runs merge-run.exe against this
# system's merge-run on generated folders. Installs mingw-w64 and Wine where they are
# missing. Leaves build-windows/merge-run.exe, one program with no DLL beside it, and
# build-windows/sacmerge-merge-run-VERSION-win64.zip with it, its notes and the licence.
#
# Wine gets a prefix of its own, removed at the end. Run as root, the tests run as the
# unprivileged user nobody, since read-only files do not stop root, under Wine either.
# Where nobody cannot reach the clone (a parent folder of it is private, as root's home
# is), the builds and the tests go to a scratch folder that nobody can reach, removed at
# the end, and only the program and the zip are copied to build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows

repo=$PWD
results=$repo/build-windows
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

scratch=$(mktemp -d /tmp/sacmerge-windows-XXXXXX)
chmod 755 "$scratch"
as_tester=()
if [ "$(id -u)" -eq 0 ]; then
  as_tester=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
finish() {
  if [ -d "$scratch/prefix" ]; then
    WINEPREFIX=$scratch/prefix "${as_tester[@]}" wineserver -k 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT

# Where nobody cannot reach the clone, a copy of its sources (and of the real SAC files
# beside it) in the scratch folder is what is built and tested, so that every path the
# builds and the tests hold lies where nobody can go.
source=$repo
out=$results
if [ ${#as_tester[@]} -gt 0 ] && ! "${as_tester[@]}" test -x "$repo"; then
  echo "The user nobody cannot reach $repo (a folder above it is private):"
  echo "building and testing a copy in $scratch instead, which is removed at the end."
  source=$scratch/source
  out=$scratch/build
  mkdir -p "$source"
  tar -C "$repo" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$source" -xf -
  if [ -d "$repo/../shared/data/real-sac" ]; then
    mkdir -p "$scratch/shared/data"
    cp -R "$repo/../shared/data/real-sac" "$scratch/shared/data/"
  fi
fi
mkdir -p "$out" "$results"
toolchain=$source/cmake/mingw-w64-x86_64.cmake

echo "== GoogleTest for Windows, from Debian's sources =="
echo "building it quietly (about half a minute)"
cmake -S /usr/src/googletest -B "$out/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out/googletest-install" >/dev/null
cmake --build "$out/googletest" -j"$jobs" >/dev/null
cmake --install "$out/googletest" >/dev/null

echo "== the core, its tests and merge-run for Windows =="
# Test discovery runs each test program, through Wine, when ctest starts rather than at
# the build, so that it runs in the prefix and as the user of the tests.
cmake -S "$source" -B "$out/core" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSACMERGE_WERROR=ON \
  -DGTest_DIR="$out/googletest-install/lib/cmake/GTest" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$out/core" -j"$jobs"
x86_64-w64-mingw32-strip -o "$results/merge-run.exe" "$out/core/merge-run.exe"

echo "== the zip for Windows users =="
(cd "$out/core" && cpack -G ZIP -B "$out/package" >/dev/null)
zip=$(cd "$out/package" && ls sacmerge-merge-run-*-win64.zip)
rm -f "$results"/sacmerge-merge-run-*-win64.zip
cp "$out/package/$zip" "$results/$zip"
bash scripts/check-windows-zip.sh "$results/$zip"

echo "== this system's merge-run, to compare with =="
echo "building it and the comparison test quietly (about a minute)"
cmake -S "$source" -B "$out/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSACMERGE_WINDOWS_MERGE_RUN="$out/core/merge-run.exe" >/dev/null
cmake --build "$out/native" -j"$jobs" --target WindowsAgreementTest merge-run make-seeds >/dev/null

if [ ${#as_tester[@]} -gt 0 ]; then
  chown -R nobody:nogroup "$scratch" "$out/core" "$out/native"
fi
# Debian's Wine has no preloader, so nothing keeps the fixed address that every Windows
# process maps its shared user data at (0x7ffe0000) free of what the system's loader maps
# first. With the address space laid out at random, about one start in 5000 finds it taken:
# the new process ends at once ("failed to map the shared user data") and CreateProcessW
# fails with error 1359, which under the kill tests' hundreds of starts failed one pass in
# several. Wine and every process it starts (ctest's children inherit it) run with the
# layout fixed.
fixed_layout=(setarch "$(uname -m)" --addr-no-randomize)
if ! "${fixed_layout[@]}" true 2>/dev/null; then
  echo "warning: this system does not let the address space be laid out without randomness;" \
       "a Windows process may now and then fail to start (error 1359)" >&2
  fixed_layout=()
fi
under_wine=("${fixed_layout[@]}" "${as_tester[@]}")
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all HOME=$scratch TMPDIR=$scratch LANG=C.UTF-8
unset LC_ALL DISPLAY WAYLAND_DISPLAY

# One server for all the test programs, so that each does not start its own.
"${as_tester[@]}" mkdir "$WINEPREFIX"
"${under_wine[@]}" wineserver --persistent
"${under_wine[@]}" wineboot --init >/dev/null 2>&1

# Both test runs run whatever the first gives; the pass fails when either does.
failed=0
echo "== every core test, through Wine =="
bash scripts/run-tests.sh "$out/core" "${under_wine[@]}" -- -j"$jobs" --timeout 900 || failed=1
echo "== merge-run.exe against this system's merge-run =="
bash scripts/run-tests.sh "$out/native" "${under_wine[@]}" -- -L windows --timeout 900 || failed=1
echo "merge-run for Windows: build-windows/merge-run.exe and build-windows/$zip"
exit $failed
