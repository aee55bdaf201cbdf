#!/usr/bin/env bash
# Installs, with apt-get, what the build needs and is not yet present.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
          libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev ccache
          libsdl2-dev libsdl2-ttf-dev libmpg123-dev libgl-dev libgl1-mesa-dri
          libegl1 libegl-mesa0 libglx-mesa0
          libfontconfig-dev fonts-liberation fonts-dejavu-core
          libavformat-dev libavcodec-dev libswscale-dev libswresample-dev)
# OpenGL: libgl-dev gives the headers, libgl1-mesa-dri the software renderer
# (llvmpipe), libegl1 with libegl-mesa0 the EGL that SDL's offscreen video
# driver opens (tests and headless runs), libglx-mesa0 GLX on an X display.
# Movies are decoded by libavformat/libavcodec, converted by libswscale and
# libswresample.
# Fonts are found by family through fontconfig: Liberation first (the
# metrics of the game's faces), DejaVu after it.
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  # Another package install may hold apt's lock: wait for it, up to ten
  # minutes, rather than fail at once.
  wait_lock=(-o DPkg::Lock::Timeout=600)
  if command -v lslocks >/dev/null && lslocks -n -o PATH 2>/dev/null | grep -q '^/var/lib/\(dpkg\|apt/lists\)/lock'; then
    echo "install-deps: another package install holds the lock; waiting for it (up to 10 minutes)"
  fi
  $sudo apt-get "${wait_lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
