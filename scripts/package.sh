#!/usr/bin/env bash
# Builds what a user installs, into dist/:
#   - the Debian packages (cmake/packaging.cmake): libzrstreamparser1,
#     libzrstreamparser-dev, zrsp, gstreamer1.0-zrsp, built with Debian's
#     compiler flags, their dependencies from dpkg-shlibdeps, checked by lintian;
#   - the Python wheel (python/);
#   - per Windows architecture (i686, x86_64) a ZIP that runs from wherever it
#     is unpacked, and an installer made with makensis (packaging/windows/).
# Usage: scripts/package.sh [deb] [wheel] [windows]   (default: all three)
# ZRSP_SKIP_WINDOWS=1 leaves out the Windows packages.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh

parts=("$@")
((${#parts[@]})) || parts=(deb wheel windows)
[[ "${ZRSP_SKIP_WINDOWS:-0}" == 1 ]] && parts=("${parts[@]/windows/}")
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }

jobs=${ZRSP_JOBS:-$(nproc)}
version=$(sed -n 's/^project(ZrStreamParser VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dist=$root/dist
mkdir -p "$dist"
# Packages of one commit are the same whenever they are built.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

# CPack gives a package with a shared library maintainer scripts that run
# ldconfig, beside the trigger that packaging/debian gives it. The trigger
# alone is Debian's way; and a postrm keeps a removed package in dpkg's
# database, with that script, until it is purged.
drop_ldconfig_scripts() {
  local deb=$1 tree control
  control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
  grep -qE '^\./post(inst|rm)$' <<<"$control" || return 0
  tree=$(mktemp -d "${TMPDIR:-/tmp}/zrsp-deb.XXXXXX")
  dpkg-deb -R "$deb" "$tree/root"
  local script
  for script in postinst postrm; do
    if [[ -e "$tree/root/DEBIAN/$script" ]]; then
      local rest
      rest=$(grep -vE '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|)$' \
             "$tree/root/DEBIAN/$script" || true)
      [[ -z "$rest" ]] || {
        echo "$deb: $script does more than run ldconfig:" >&2
        cat "$tree/root/DEBIAN/$script" >&2
        exit 1
      }
      rm "$tree/root/DEBIAN/$script"
    fi
  done
  dpkg-deb --root-owner-group -Zxz --build "$tree/root" "$deb" >/dev/null
  rm -rf "$tree"
}

build_debs() {
  local dir=build/package
  echo "== Debian packages"
  # Debian's own flags, all hardening on; no -g: there is no debug package,
  # and what ships is stripped.
  local cflags cxxflags ldflags
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
  cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  ldflags=$(dpkg-buildflags --get LDFLAGS)
  unset DEB_BUILD_MAINT_OPTIONS DEB_CFLAGS_MAINT_STRIP DEB_CXXFLAGS_MAINT_STRIP
  # Flags are read when the build tree is first configured: start afresh.
  rm -rf "$dir"
  CFLAGS=$cflags CXXFLAGS=$cxxflags LDFLAGS=$ldflags \
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DZRSP_BUILD_TESTS=OFF -DZRSP_BUILD_TOOLS=ON -DZRSP_BUILD_GST=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && cpack -G DEB >cpack.log 2>&1) || {
    tail -n 40 "$dir/cpack.log"
    echo "cpack failed" >&2
    exit 1
  }
  rm -f "$dist"/*.deb
  cp "$dir"/packages/*.deb "$dist"/
  local deb
  for deb in "$dist"/*.deb; do drop_ldconfig_scripts "$deb"; done
  # Lintian's errors fail the build; its warnings and notes are listed.
  lintian --display-info --pedantic --allow-root "$dist"/*.deb >"$dir/lintian.txt" 2>&1 || true
  cat "$dir/lintian.txt"
  if grep -q '^E: ' "$dir/lintian.txt"; then
    echo "lintian reports errors" >&2
    exit 1
  fi
}

build_wheel() {
  echo "== Python wheel"
  local out=build/package-wheel
  rm -rf "$out" python/build
  (cd python && ZRSP_CMAKE_BUILD_DIR="$root/$out/cmake" ZRSP_JOBS=$jobs \
     /usr/bin/python3 -m build --no-isolation --wheel --outdir "$root/$out/dist" >"$root/$out.log" 2>&1) || {
    tail -n 40 "$out.log"
    echo "building the wheel failed" >&2
    exit 1
  }
  rm -rf python/build
  rm -f "$dist"/zrsp-*.whl
  cp "$out"/dist/zrsp-*.whl "$dist"/
}

# The folder a Windows package holds, with the lists the installer installs
# and uninstalls. Every DLL beside zrsp.exe in the build tree goes with it
# (the library's and, where the build has them, FFmpeg's), with the
# licence texts the build leaves in tools/licenses/.
stage_windows() {
  local arch=$1 dir=build/windows-$arch name=zrsp-$version-windows-$arch bits=32
  [[ $arch == x86_64 ]] && bits=64
  local stage=build/package-windows/$name
  # FFmpeg's DLLs for remux, and the build tree, configured as
  # scripts/test-windows.sh configures them (cached: whichever script comes
  # first builds them, the other finds them built).
  ZRSP_JOBS=$jobs ZRSP_FFMPEG_SOURCE_VERSION=$(dpkg-query -W -f='${source:Version}' libavformat-dev) \
    scripts/ffmpeg-windows/build.sh "$arch"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZRSP_WERROR=ON -DZRSP_BUILD_TOOLS=ON \
    -DZRSP_FFMPEG_PREFIX="$root/build/ffmpeg-windows-$arch/install" >/dev/null
  cmake --build "$dir" -j "$jobs" --target zrsp ZrStreamParser zrsp_recording_c
  rm -rf "$stage"
  mkdir -p "$stage"/bin "$stage"/include "$stage"/lib "$stage"/licenses
  cp "$dir"/tools/zrsp.exe "$dir"/tools/*.dll "$dir"/recording/zrsp_recording.dll "$stage"/bin/
  cp include/ZrStreamParser.h recording/include/zrsp_recording.h "$stage"/include/
  cp "$dir"/src/ZrStreamParser.lib "$dir"/src/libZrStreamParser.dll.a src/api/ZrStreamParser.def \
    "$dir"/recording/zrsp_recording.lib "$dir"/recording/libzrsp_recording.dll.a \
    recording/c_interface/zrsp_recording.def "$stage"/lib/
  cp packaging/debian/copyright "$stage"/licenses/ZrStreamParser.txt
  if [[ -d "$dir"/tools/licenses ]]; then
    cp -r "$dir"/tools/licenses/. "$stage"/licenses/
  fi
  sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" -e "s/@BITS@/$bits/g" \
    packaging/windows/README.txt | sed 's/$/\r/' >"$stage"/README.txt
  # Installer lists: the files in order, the folders deepest first.
  local files=$stage.files.nsh unfiles=$stage.unfiles.nsh path win folder
  : >"$files"
  : >"$unfiles"
  while IFS= read -r path; do
    win=${path//\//\\}
    folder=$(dirname "$path")
    if [[ $folder == . ]]; then folder='$INSTDIR'; else folder="\$INSTDIR\\${folder//\//\\}"; fi
    echo "SetOutPath \"$folder\"" >>"$files"
    echo "File \"$root/$stage/$path\"" >>"$files"
    echo "Delete \"\$INSTDIR\\$win\"" >>"$unfiles"
  done < <(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r) |
    while IFS= read -r path; do echo "RMDir \"\$INSTDIR\\${path//\//\\}\""; done >>"$unfiles"
  echo 'SetOutPath "$INSTDIR"' >>"$files"
}

build_windows() {
  local arch name stage
  for arch in i686 x86_64; do
    echo "== Windows ($arch)"
    stage_windows "$arch"
    name=zrsp-$version-windows-$arch
    stage=build/package-windows/$name
    rm -f "$dist/$name.zip" "$dist/$name-setup.exe"
    (cd build/package-windows && cmake -E tar cf "$dist/$name.zip" --format=zip --mtime="$(date -u -d "@$SOURCE_DATE_EPOCH" "+%Y-%m-%d %H:%M:%S UTC")" "$name")
    makensis -V2 -NOCD -DVERSION="$version" -DARCH="$arch" -DSTAGE="$root/$stage" \
      -DOUTFILE="$dist/$name-setup.exe" packaging/windows/zrsp.nsi
  done
}

wants deb && build_debs
wants wheel && build_wheel
wants windows && build_windows
echo "== dist/"
ls -l "$dist"
