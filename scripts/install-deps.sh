#!/usr/bin/env bash
# Installs every Debian package the build, the viewer and the tests need; skips what is present.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev clang-format-14
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-qpa-plugins libgl-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libopenjp2-7-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick libjpeg-turbo-progs
  liblcms2-dev libexpat1-dev libimage-exiftool-perl icc-profiles-free
  libtiff-dev libtiff-tools libgif-dev graphicsmagick netpbm libvips-tools libopenjp2-tools ffmpeg libssl-dev
  hyperfine time
  adwaita-icon-theme hicolor-icon-theme xdg-utils fonts-dejavu-core
  libwebp-dev libheif-dev libheif1 libjxl-dev webp libheif-examples libavif-bin libjxl-tools libimage-exiftool-perl hyperfine
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
