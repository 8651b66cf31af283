#!/usr/bin/env bash
# Unpacks PipeWire's ALSA plugin into the folder given, for the end-to-end tests. Debian's
# pipewire-alsa package conflicts with pulseaudio, which the tests need too, and installed it
# would make PipeWire every program's default; the tests route their own processes to it.
set -euo pipefail
version=$(dpkg-query -W -f='${Version}' pipewire)
dest=$(realpath -m "$1")/$version
[ -f "$dest/libasound_module_pcm_pipewire.so" ] && exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
if ! apt-get download -qq "pipewire-alsa=$version" 2>/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  apt-get download -qq "pipewire-alsa=$version"
fi
dpkg-deb -x pipewire-alsa_*.deb unpacked
mkdir -p "$dest"
cp unpacked/usr/lib/*/alsa-lib/libasound_module_*_pipewire.so "$dest/"
echo "PipeWire's ALSA plugin $version unpacked into $dest"
