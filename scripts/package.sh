#!/usr/bin/env bash
# Builds the Debian package: build-deb/nubila_VERSION_amd64.deb (Release, without tests).
# Its dependencies come from dpkg-shlibdeps; install it with
#   apt-get install ./build-deb/nubila_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUBILA_BUILD_TESTS=OFF \
  -DNUBILA_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build-deb --target package
ls -1 build-deb/nubila_*_amd64.deb
