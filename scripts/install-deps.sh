#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and packages with, where they are
# missing, in one apt run: directly as root, otherwise through sudo. With "windows", also
# what the Windows pass needs: the mingw-w64 cross compiler (posix thread model) and Wine.
#
# Nothing waits on a hidden prompt: where sudo would need a password it asks here, at the
# start, when there is a terminal to ask on; without one the script stops at once and says
# what to run.
set -euo pipefail

packages=(g++ cmake make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev fonts-liberation2 xvfb xauth clang-format dpkg-dev file)
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif ! command -v sudo >/dev/null; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "    su -c '$command'" >&2
  exit 1
elif sudo -n true 2>/dev/null; then
  as_root=(sudo)
elif [ -t 0 ]; then
  echo "Missing packages: ${missing[*]}; installing them through sudo, which asks for your password now."
  sudo -v
  as_root=(sudo)
else
  echo "Missing packages: ${missing[*]}, and sudo needs a password with no terminal to ask on." >&2
  echo "Install them first, then run this again:" >&2
  echo "    sudo sh -c '$command'" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
