#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, when it is
# missing. Safe to run again: it installs nothing that is already there.
set -euo pipefail

packages=(cmake ninja-build make gcc g++ clang libclang-rt-14-dev clang-format libgtest-dev libgmock-dev
          libbenchmark-dev ffmpeg valgrind binutils pkg-config tzdata
          # zrsp remux: Matroska, MOV and MP4 with libavformat and libavcodec.
          libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libsqlite3-dev libssl-dev
          # Pictures: the report's thumbnails (libswscale), remux --h264 and its
          # burned-in clock (libavfilter's drawtext, with fonts-dejavu-core below).
          libswscale-dev libavfilter-dev
          # The Python package: built offline into a wheel, tested in a venv.
          pybind11-dev python3-pybind11 python3-dev python3-setuptools python3-wheel
          python3-build python3-venv python3-pip python3-pytest
          # The stubs of the compiled part held to it (mypy.stubtest).
          python3-mypy
          # zrsp.index() over a Dask cluster: its tests run a LocalCluster.
          python3-distributed)
# zrsp report: its JSON, and its pages in a headless browser.
packages+=(jq chromium fonts-dejavu-core)
# The GStreamer plugin (gst/) and its tests: the tools, the elements the test
# pipelines use (matroskamux from -good, avdec_mpeg4 from -libav) and
# gst-discoverer-1.0 (-base-apps).
packages+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
           gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps
           gstreamer1.0-libav)
# Packages (scripts/package.sh): Debian's tools and lintian; the Windows
# installer is made with makensis.
packages+=(dpkg-dev lintian file)
# The Windows build and its tests under Wine; FFmpeg's DLLs for remux are
# built from Debian's source package (apt-get source, dpkg-source, nasm).
windows_packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 nsis nasm xz-utils)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ "${ZRSP_SKIP_WINDOWS:-0}" != 1 ]]; then
  for p in "${windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
fi

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  # wine32 is an i386 package: the architecture must be known before the
  # package lists are read (apt-get update below).
  if [[ " ${missing[*]} " == *":i386 "* ]]; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  fi
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
