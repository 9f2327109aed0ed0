#!/usr/bin/env bash
# Checks the Windows zip: one folder named as the zip, holding merge-run.exe (a 64-bit
# Windows program), README.txt (with Windows line ends, naming the version, where
# Zerror.txt goes, the options and the licence) and LICENSE.txt, the text of LICENSE.
#   check-windows-zip.sh ZIP
set -euo pipefail
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(sacmerge VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=sacmerge-merge-run-$version-win64
fail() { echo "the Windows zip $zip: $*" >&2; exit 1; }
[ "$(basename "$zip")" = "$name.zip" ] || fail "is not named $name.zip"

expected=("$name/LICENSE.txt" "$name/README.txt" "$name/merge-run.exe")
listed=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$listed" = "$wanted" ] || fail "holds
$listed
instead of
$wanted"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
[ "$(head -c 2 "$unpacked/$name/merge-run.exe")" = MZ ] || fail "merge-run.exe is no Windows program"
cmp -s LICENSE "$unpacked/$name/LICENSE.txt" || fail "LICENSE.txt is not the text of LICENSE"
note=$unpacked/$name/README.txt
[ "$(grep -c $'\r$' "$note")" -eq "$(wc -l < "$note")" ] || fail "README.txt has lines not ended by CR LF"
for text in "merge-run $version for Windows" Zerror.txt --max-gap --fill --mean --dry-run \
            --plan-format "Command Prompt" PowerShell "Apache License 2.0" LICENSE.txt; do
  grep -qF -- "$text" "$note" || fail "README.txt does not say $text"
done
echo "the Windows zip holds: ${expected[*]#"$name/"}"
