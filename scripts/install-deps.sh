#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, where they are missing:
# directly as root, otherwise through sudo. With "windows", also what the Windows pass
# needs: the mingw-w64 cross compiler (posix thread model) and Wine.
set -euo pipefail

packages=(g++ cmake make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev fonts-liberation2 xvfb xauth clang-format)
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
