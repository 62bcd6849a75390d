#!/usr/bin/env bash
# Installs what the build, the tests, the benchmarks and the demo need (Debian), when missing.
set -euo pipefail
packages=(cmake make g++ pkg-config binutils clang libclang-rt-14-dev zip
          libgtest-dev libgmock-dev libbenchmark-dev liblcms2-dev
          libzip-dev libexpat1-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libjxr-dev
          libfreetype-dev libpixman-1-dev fonts-dejavu-core fonts-wqy-microhei
          fonts-freefont-otf fonts-urw-base35 fonts-cantarell fonts-liberation2 fonts-croscore)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
