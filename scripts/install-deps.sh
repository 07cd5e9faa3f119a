#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the app need; with --bench also the programs the
# benchmarks compare against (vips). Does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-image-formats-plugins
  liblcms2-dev liblcms2-utils libsqlite3-dev sqlite3 libtiff-dev libdeflate-dev libtiff-tools libpng-dev libjpeg-dev
  libicu-dev libeigen3-dev nlohmann-json3-dev libpugixml-dev libopencv-imgproc-dev libfreetype-dev fonts-dejavu-core
  libcups2-dev cups cups-client cups-ipp-utils libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth argyll printer-driver-gutenprint libgutenprint-dev exiv2 libzip-dev clang libfuzzer-14-dev libclang-rt-14-dev lld
  libexpat1-dev libxml2-utils qpdf poppler-utils libpoppler-cpp-dev fonts-dejavu-extra unzip
  xdg-utils
)
if [ "${1:-}" = --bench ]; then
  PACKAGES+=(libvips-tools)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing ${#missing[@]} missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=300 update
$SUDO apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}"
