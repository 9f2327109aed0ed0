#!/usr/bin/env bash
# The Windows pass: cross-builds the core, its tests and merge-run for 64-bit Windows with
# mingw-w64, runs every core test through Wine, and runs merge-run.exe against this
# system's merge-run on generated folders. Installs mingw-w64 and Wine where they are
# missing. Leaves build-windows/merge-run.exe, one program with no DLL beside it.
#
# Wine gets a prefix of its own, removed at the end. Run as root, the tests run as the
# unprivileged user nobody, since read-only files do not stop root, under Wine either.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows

repo=$PWD
out=build-windows
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

echo "== GoogleTest for Windows, from Debian's sources =="
cmake -S /usr/src/googletest -B $out/googletest -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$repo/$out/googletest-install" >/dev/null
cmake --build $out/googletest -j"$jobs" >/dev/null
cmake --install $out/googletest >/dev/null

echo "== the core, its tests and merge-run for Windows =="
# Test discovery runs each test program, through Wine, when ctest starts rather than at
# the build, so that it runs in the prefix and as the user of the tests.
cmake -S . -B $out/core -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGTest_DIR="$repo/$out/googletest-install/lib/cmake/GTest" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build $out/core -j"$jobs"
x86_64-w64-mingw32-strip -o $out/merge-run.exe $out/core/merge-run.exe

echo "== this system's merge-run, to compare with =="
cmake -S . -B $out/native -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSACMERGE_WINDOWS_MERGE_RUN="$repo/$out/core/merge-run.exe" >/dev/null
cmake --build $out/native -j"$jobs" --target WindowsAgreementTest merge-run make-seeds >/dev/null

scratch=$(mktemp -d /tmp/sacmerge-windows-XXXXXX)
as_tester=()
if [ "$(id -u)" -eq 0 ]; then
  as_tester=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chown -R nobody:nogroup "$scratch" $out/core $out/native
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
finish() {
  "${as_tester[@]}" wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

# One server for all the test programs, so that each does not start its own.
"${as_tester[@]}" mkdir "$WINEPREFIX"
"${under_wine[@]}" wineserver --persistent
"${under_wine[@]}" wineboot --init >/dev/null 2>&1

# Both test runs run whatever the first gives; the pass fails when either does.
failed=0
echo "== every core test, through Wine =="
(cd $out/core && "${under_wine[@]}" ctest --output-on-failure -j"$jobs" --timeout 900) || failed=1
echo "== merge-run.exe against this system's merge-run =="
(cd $out/native && "${under_wine[@]}" ctest --output-on-failure -L windows --timeout 900) || failed=1
echo "merge-run for Windows: $out/merge-run.exe"
exit $failed
