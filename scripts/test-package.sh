#!/usr/bin/env bash
# Checks what users install: configures and builds build-package/ with BUILD_TESTING=OFF and
# GoogleTest out of reach (so the build needs none), checks what `cmake --install` puts
# where, makes the Debian package with cpack and checks its name, version, dependencies and
# files (with the licence), unpacks it into a scratch root and runs merge-run --version,
# one merge and the window from there. Leaves build-package/sacmerge_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
version=$(sed -n 's/^project(sacmerge VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dir=build-package
fail() { echo "package check: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "configuring and building $dir without the tests"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --no-warn-unused-cli >/dev/null
cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
# No test is built, and nothing that is built includes GoogleTest.
sources=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$dir/compile_commands.json")
tests=$(grep -E '/(tests|fuzz)/' <<<"$sources" || true)
[ -z "$tests" ] || fail "BUILD_TESTING=OFF still compiles $tests"
# shellcheck disable=SC2086
gtest=$(grep -l -E '#include *[<"](gtest|gmock)/' $sources || true)
[ -z "$gtest" ] || fail "BUILD_TESTING=OFF compiles $gtest, which includes GoogleTest"

files=(usr/bin/merge-run usr/bin/sacmerge usr/share/man/man1/merge-run.1.gz
       usr/share/applications/sacmerge.desktop usr/share/doc/sacmerge/README.md)
for size in 16 32 48 64; do files+=("usr/share/icons/hicolor/${size}x$size/apps/sacmerge.png"); done
# cmake --install gives the licence's text; the package gives Debian's copyright file, which
# names the system's copy of the licence.
expected=$(printf '%s\n' "${files[@]}" usr/share/doc/sacmerge/LICENSE | sort)
expected_deb=$(printf '%s\n' "${files[@]}" usr/share/doc/sacmerge/copyright | sort)

echo "cmake --install into a scratch prefix"
cmake --install "$dir" --prefix "$scratch/prefix/usr" >/dev/null
installed=$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "cmake --install put
$installed
instead of
$expected"
cmp -s LICENSE "$scratch/prefix/usr/share/doc/sacmerge/LICENSE" ||
  fail "cmake --install put another text than LICENSE in share/doc/sacmerge/LICENSE"

echo "the Debian package"
rm -f "$dir"/sacmerge_*.deb
(cd "$dir" && cpack -G DEB) >"$scratch/cpack.txt" 2>&1 || fail "cpack: $(cat "$scratch/cpack.txt")"
deb=$(ls "$dir"/sacmerge_*.deb)
[ "$deb" = "$dir/sacmerge_${version}_$(dpkg --print-architecture).deb" ] || fail "named $deb"
[ "$(dpkg-deb -f "$deb" Package)" = sacmerge ] || fail "$deb is not the package sacmerge"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb has not the version $version"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  grep -qxF "$library" <<<"$names" || fail "$deb does not depend on $library: $depends"
done
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
[ "$packaged" = "$expected_deb" ] || fail "$deb holds
$packaged
instead of
$expected_deb"

echo "running what the package installs, from a scratch root"
root=$scratch/root
dpkg -x "$deb" "$root"
[ "$("$root/usr/bin/merge-run" --version)" = "merge-run $version" ] || fail "merge-run --version"
gzip -dc "$root/usr/share/man/man1/merge-run.1.gz" | grep -q '^\.TH MERGE-RUN 1' || fail "no manual page"
grep -qx 'Exec=sacmerge' "$root/usr/share/applications/sacmerge.desktop" || fail "menu entry"
# The copyright file in Debian's machine-readable form: the whole package under the Apache
# License 2.0, whose text it finds where the system keeps it, the same text as LICENSE.
copyright=$root/usr/share/doc/sacmerge/copyright
for line in "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
            "Upstream-Name: sacmerge" "Files: *" "Copyright: The sacmerge developers" \
            "License: Apache-2.0"; do
  grep -qxF -- "$line" "$copyright" || fail "the copyright file has no line \"$line\""
done
grep -qF '"/usr/share/common-licenses/Apache-2.0"' "$copyright" ||
  fail "the copyright file does not name /usr/share/common-licenses/Apache-2.0"
if [ -f /usr/share/common-licenses/Apache-2.0 ]; then
  cmp -s LICENSE /usr/share/common-licenses/Apache-2.0 ||
    fail "LICENSE is not the text of /usr/share/common-licenses/Apache-2.0"
fi
"$dir/make-segments" "$scratch/data" >/dev/null
"$root/usr/bin/merge-run" "$scratch/data" > "$scratch/merge.txt" || fail "merge-run failed: $(cat "$scratch/merge.txt")"
count() { find "$1" -maxdepth 1 -name '*.sac' | wc -l; }
[ "$(count "$scratch/data")" -eq 4 ] && [ "$(count "$scratch/data/second-day")" -eq 1 ] ||
  fail "the merge left $(count "$scratch/data") and $(count "$scratch/data/second-day") files"

# The window starts from there, as an installed window: it makes the user's data folder
# for its error log. Refusing the regional settings, it says why on standard error too.
export XDG_DATA_HOME=$scratch/data-home XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_RUNTIME_DIR"
status=0
(unset LC_ALL; LC_TIME=de_DE.UTF-8 timeout 8 "$root/usr/bin/sacmerge" 2>"$scratch/window.txt") || status=$?
[ $status -eq 124 ] || fail "the window ended with status $status: $(cat "$scratch/window.txt")"
[ -d "$XDG_DATA_HOME/sacmerge" ] || fail "the installed window made no $XDG_DATA_HOME/sacmerge"
status=0
LC_ALL=C timeout 8 "$root/usr/bin/sacmerge" 2>"$scratch/window.txt" || status=$?
grep -q "Date format is not compatible!" "$scratch/window.txt" ||
  fail "a refused locale told nothing on standard error (status $status): $(cat "$scratch/window.txt")"
echo "package check passed: $deb (Depends: $depends)"
