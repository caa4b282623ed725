#!/usr/bin/env bash
# Prepares a Debian 12 machine for building and testing: apt packages, the Windows
# encoder from its npm package, and the pugixml source. Idempotent and quick when done.
# Installing packages needs root: run as root, or as a user who may use sudo.
# KRV_APT_ETC (default /etc/apt) and KRV_DEPS_DIR (default .deps) are where it looks and
# writes; the tests point them at copies.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="${KRV_DEPS_DIR:-$here/.deps}"
apt_etc="${KRV_APT_ETC:-/etc/apt}"
mkdir -p "$deps"

# What is made in this run and not finished yet; removed when the run fails, so that a failed
# first run never breaks the second.
unfinished=()
unfinished_source_list=
cleanup() {
  local rc=$? f
  if ((rc != 0)); then
    for f in "${unfinished[@]}"; do rm -rf "$f"; done
    [ -z "$unfinished_source_list" ] || as_root rm -f "$unfinished_source_list"
  fi
  exit $rc
}
trap cleanup EXIT

as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup: root is needed to run '$*': run scripts/setup.sh as root, or install sudo" >&2
    exit 1
  fi
}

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

# One dpkg-query for all: a machine that is set up passes this quickly.
declare -A installed=()
while read -r p state; do
  [ "$state" = installed ] && installed[$p]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
# The machine may bring its own Node.js; Debian's npm is only the fallback.
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Source entries derived from the machine's own binary entries, in whichever layout it uses:
# deb822 (sources.list.d/*.sources, "Types: deb") or one-line (sources.list, "deb ...").
has_source_entries() {
  grep -qsE '^[[:space:]]*deb-src[[:space:]]' "$apt_etc/sources.list" "$apt_etc"/sources.list.d/*.list ||
    grep -qsE '^Types:.*[[:space:]]deb-src([[:space:]]|$)' "$apt_etc"/sources.list.d/*.sources
}
add_source_entries() {
  local dir="$apt_etc/sources.list.d" target tmp
  tmp="$(mktemp)"
  unfinished+=("$tmp")
  if [ -f "$dir/debian.sources" ]; then
    target="$dir/korvane-src.sources"
    sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$dir/debian.sources" >"$tmp"
    grep -q '^Types: deb-src$' "$tmp" || tmp=
  elif [ -f "$apt_etc/sources.list" ]; then
    target="$dir/korvane-src.list"
    sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$apt_etc/sources.list" >"$tmp"
    [ -s "$tmp" ] || tmp=
  else
    echo "setup: no apt sources in $apt_etc (neither sources.list.d/debian.sources nor sources.list)" >&2
    exit 1
  fi
  if [ -z "$tmp" ]; then
    echo "setup: no Debian package entries in $apt_etc to derive source entries from" >&2
    exit 1
  fi
  # Kept only once apt has read it.
  unfinished_source_list="$target"
  as_root mkdir -p "$dir"
  as_root install -m 644 "$tmp" "$target"
  rm -f "$tmp"
  as_root apt-get update -q
  unfinished_source_list=
}

# pugixml.cpp is not in the binary -dev package; take Debian's source package.
if [ ! -f "$deps/pugixml/src/pugixml.cpp" ]; then
  if ! has_source_entries; then add_source_entries; fi
  tmp="$(mktemp -d)"
  unfinished+=("$tmp")
  # Entries that were there already may not have been read by apt yet.
  (cd "$tmp" && apt-get source --download-only pugixml >/dev/null) ||
    { as_root apt-get update -q && (cd "$tmp" && apt-get source --download-only pugixml >/dev/null); }
  orig="$(ls "$tmp"/pugixml_*.orig.tar.* | head -n1)"
  mkdir -p "$tmp/pugixml"
  tar -xf "$orig" -C "$tmp/pugixml" --strip-components=1
  rm -rf "$deps/pugixml"
  mv "$tmp/pugixml" "$deps/pugixml"
  rm -rf "$tmp"
fi

# The Windows ffmpeg.exe ships inside an npm package.
if [ ! -f "$deps/ffmpeg-win/ffmpeg.exe" ]; then
  tmp="$(mktemp -d)"
  unfinished+=("$tmp")
  (cd "$tmp" && npm pack --silent @ffmpeg-installer/win32-x64@4.1.0 >/dev/null)
  tar -xzf "$tmp"/ffmpeg-installer-win32-x64-*.tgz -C "$tmp"
  mkdir -p "$deps/ffmpeg-win"
  cp "$tmp/package/ffmpeg.exe" "$deps/ffmpeg-win/ffmpeg.exe.part"
  mv "$deps/ffmpeg-win/ffmpeg.exe.part" "$deps/ffmpeg-win/ffmpeg.exe"
  rm -rf "$tmp"
fi
echo "setup: ready"
