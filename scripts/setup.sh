#!/usr/bin/env bash
# Prepares a Debian 12 machine for building and testing: apt packages, the Windows
# encoder from its npm package, and the pugixml source. Idempotent and quick when done.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/.deps"
mkdir -p "$deps"

packages=(
  cmake ninja-build g++ git pkg-config
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  libgtest-dev googletest
  clang libclang-rt-14-dev
  libz-mingw-w64-dev zlib1g-dev nlohmann-json3-dev libstb-dev
  wine wine64 xvfb xdotool x11-utils imagemagick
  ffmpeg sox pulseaudio pulseaudio-utils fonts-dejavu-core
  nsis fonts-crosextra-carlito
  python3 dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine may bring its own Node.js; Debian's npm is only the fallback.
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# pugixml.cpp is not in the binary -dev package; take Debian's source package.
if [ ! -f "$deps/pugixml/src/pugixml.cpp" ]; then
  src_list=/etc/apt/sources.list.d/korvane-src.sources
  if [ ! -f "$src_list" ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$src_list"
    apt-get update -q
  fi
  tmp="$(mktemp -d)"
  (cd "$tmp" && apt-get source --download-only pugixml >/dev/null)
  orig="$(ls "$tmp"/pugixml_*.orig.tar.* | head -n1)"
  rm -rf "$deps/pugixml" && mkdir -p "$deps/pugixml"
  tar -xf "$orig" -C "$deps/pugixml" --strip-components=1
  rm -rf "$tmp"
fi

# The Windows ffmpeg.exe ships inside an npm package.
if [ ! -f "$deps/ffmpeg-win/ffmpeg.exe" ]; then
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent @ffmpeg-installer/win32-x64@4.1.0 >/dev/null)
  tar -xzf "$tmp"/ffmpeg-installer-win32-x64-*.tgz -C "$tmp"
  mkdir -p "$deps/ffmpeg-win"
  cp "$tmp/package/ffmpeg.exe" "$deps/ffmpeg-win/ffmpeg.exe"
  rm -rf "$tmp"
fi
echo "setup: ready"
