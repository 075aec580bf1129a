#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-svg-dev libqt6svg6 libgl-dev
  # The photometry plot's chart (its CMake package needs the OpenGL one, which Debian's
  # qt6-charts-dev does not pull in); printing is in qt6-base-dev.
  qt6-charts-dev libqt6opengl6-dev
  libfreeimage-dev libjpeg62-turbo-dev zlib1g-dev libdeflate-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  libopenjp2-7-dev libseccomp-dev
  # XISF: the XML header (expat), the block compressions (LZ4, Zstandard; zlib above) and
  # the block checksums (OpenSSL's libcrypto).
  libexpat1-dev liblz4-dev libzstd-dev libssl-dev
  # Camera raw files (decoded in the sandboxed helper); dcraw and libraw-bin are the tests'
  # and benchmarks' peers, Siril the debayering benchmark's, tifffile writes the tests' DNGs.
  libraw-dev dcraw libraw-bin siril python3-tifffile
  libgtest-dev libbenchmark-dev libcfitsio-dev
  # The measurement lists nubila-cli mpc-report reads (header only).
  nlohmann-json3-dev
  fitsverify python3 python3-astropy python3-numpy python3-ephem imagemagick source-extractor
  xvfb xauth
  # The scale comparison (bench/compare_scale.py) captures the Xvfb screen with xwd.
  x11-apps
  # The clipboard tests talk to a real X11 clipboard peer; the print test reads the PDF back.
  xclip poppler-utils
  # The viewer's start-up comparison (bench/compare_startup.py) runs SAOImage DS9 beside it.
  saods9
  # The series comparison (bench/compare_series.py) stacks with Siril, ccdproc and astroalign.
  siril python3-ccdproc python3-astroalign
  # Full WCS reading (projections, SIP, TPV) and the in-process plate solver with its index
  # files (fields from 1 degree up; narrower fields need astrometry-data-tycho2-07 or 2mass);
  # solve-field and query-starkd of astrometry.net are the tests' and benchmarks' peers.
  wcslib-dev libastrometry-dev astrometry.net astrometry-data-tycho2-10-19
  clang libclang-rt-14-dev llvm
  # The Debian package (scripts/package.sh: dpkg-shlibdeps, file) and the checks of the
  # installed desktop files, file types and manual pages.
  dpkg-dev file desktop-file-utils shared-mime-info libglib2.0-bin xdg-utils man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
