#!/usr/bin/env bash
# The packages of scripts/package.sh, used as a user uses them:
#   - Debian: every installed file in exactly one package, the tool's
#     dependency on the library's package, the symbols file against the
#     library's exports; then `apt-get install ./dist/*.deb` on this machine,
#     zrsp info on a sample, gst-inspect-1.0 and gst-discoverer-1.0 through
#     the installed plugin, consumer projects built with find_package and
#     with pkg-config against /usr, the wheel in a venv; `apt-get remove`
#     leaves none of the packages' files and no library in ldconfig's cache.
#   - Windows, in a throw-away Wine prefix: each ZIP unpacked into a scratch
#     folder and run from there; each installer run silently (/S), zrsp found
#     through the PATH it set, the uninstaller removing every file it
#     installed and its PATH entry, and nothing else; a PATH too long for the
#     installer to rewrite safely is left as it was.
# It installs packages system-wide: it needs root, and refuses to run where
# any of the packages is installed already. ZRSP_SKIP_WINDOWS=1 leaves out
# Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ $(id -u) -ne 0 ]]; then
  echo "test-packages.sh installs the .deb packages with apt-get: run it as root" >&2
  exit 1
fi
scripts/package.sh

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
version=$(sed -n 's/^project(ZrStreamParser VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
sample=$root/samples/format4_d1_mulaw.bin
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zrsp-packages.XXXXXX")
debs=(dist/*.deb)
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
installed_by_us=0
cleanup() {
  if ((installed_by_us)); then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${packages[@]}" >/dev/null 2>&1 || true
  fi
  if [[ -n "${WINEPREFIX:-}" ]]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# What the Linux zrsp says about the sample, but for the line naming the file.
expected_info=$(build/package/tools/zrsp info "$sample" | grep -v '^file:')

echo "== the Debian packages' contents"
# The files a full install of the build writes, against those in the packages.
DESTDIR=$scratch/staged cmake --install build/package >/dev/null
(cd "$scratch/staged" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort) >"$scratch/installed.txt"
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\.||'
done | LC_ALL=C sort >"$scratch/packaged.txt"
dups=$(uniq -d "$scratch/packaged.txt")
[[ -z "$dups" ]] || fail "files in more than one package: $dups"
missing=$(LC_ALL=C comm -23 "$scratch/installed.txt" <(uniq "$scratch/packaged.txt"))
[[ -z "$missing" ]] || fail "installed files in no package: $missing"
extra=$(LC_ALL=C comm -13 "$scratch/installed.txt" <(uniq "$scratch/packaged.txt"))
[[ -z "$extra" ]] || fail "packaged files the install does not write: $extra"

soname_package=libzrstreamparser${version%%.*}
depends_of() { dpkg-deb -f "dist/${1}_${version}-"*"_$(dpkg --print-architecture).deb" Depends; }
grep -qE "(^|, )libavformat[0-9]+ " <<<"$(depends_of zrsp)" ||
  fail "zrsp does not depend on libavformat: $(depends_of zrsp)"
grep -qE "(^|, )libgstreamer1\.0-0 " <<<"$(depends_of gstreamer1.0-zrsp)" ||
  fail "the plugin does not depend on GStreamer: $(depends_of gstreamer1.0-zrsp)"
grep -qE "(^|, )$soname_package \(= $version-[0-9]+\)" <<<"$(depends_of libzrstreamparser-dev)" ||
  fail "the -dev package does not depend on its library's exact version: $(depends_of libzrstreamparser-dev)"
# The recording layer reads the library's frame stream, which only its
# static core has: whatever holds the layer carries that core, and needs
# no package of the library beside it.
for p in zrsp gstreamer1.0-zrsp libzrsp-recording1; do
  if grep -q zrstreamparser <<<"$(depends_of "$p")"; then
    fail "$p, which links the library statically, depends on its package: $(depends_of "$p")"
  fi
done
# Each library's package: its symbols file names exactly the library's
# exports, and its trigger runs ldconfig.
check_library_package() {
  local package=$1 library=$2 deb
  deb=$(ls dist/"${package}"_*.deb 2>/dev/null) || { fail "no package $package"; return; }
  rm -rf "$scratch/control" "$scratch/data"
  dpkg-deb -e "$deb" "$scratch/control"
  dpkg-deb -x "$deb" "$scratch/data"
  local exports symbols
  exports=$(nm -D --defined-only "$scratch"/data/usr/lib/*/"$library".*.*.* |
            awk '$2 == "T" {print $3}' | LC_ALL=C sort -u)
  symbols=$(sed -n 's/^ \([A-Za-z_0-9]*\)@Base .*/\1/p' "$scratch/control/symbols" | LC_ALL=C sort)
  [[ -n "$exports" && "$exports" == "$symbols" ]] ||
    fail "$package: symbols file:"$'\n'"$symbols"$'\n'"exports:"$'\n'"$exports"
  grep -qx 'activate-noawait ldconfig' "$scratch/control/triggers" || fail "$package: no ldconfig trigger"
  [[ ! -e "$scratch/control/postinst" && ! -e "$scratch/control/postrm" ]] ||
    fail "$package has maintainer scripts"
}
check_library_package "$soname_package" libZrStreamParser.so
if [[ -e build/package/recording/libzrsp_recording.so ]]; then
  check_library_package libzrsp-recording1 libzrsp_recording.so
  grep -qE "(^|, )libzrsp-recording1 \(= $version-[0-9]+\)" <<<"$(depends_of libzrstreamparser-dev)" ||
    fail "the -dev package does not depend on libzrsp-recording1's exact version"
fi

echo "== apt-get install ./dist/*.deb"
for p in "${packages[@]}"; do
  if [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true) == ii* ]]; then
    echo "$p is installed on this machine already: remove it first (this test removes what it installs)" >&2
    exit 1
  fi
done
installed_by_us=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]/#/./}" >/dev/null
files=$(dpkg -L "${packages[@]}" | while IFS= read -r f; do [[ -d $f ]] || echo "$f"; done)
folders=$(dpkg -L "${packages[@]}" | grep -E '/(doc/[^/]+|cmake/ZrStreamParser|include/zrsp)$' | LC_ALL=C sort -u)

echo "-- zrsp info"
(cd "$scratch" && [[ $(command -v zrsp) == /usr/bin/zrsp ]]) || fail "zrsp is not /usr/bin/zrsp"
grep -qE 'RPATH|RUNPATH' <<<"$(readelf -d /usr/bin/zrsp)" && fail "the packaged zrsp has a RUNPATH"
got=$(cd "$scratch" && env -u LD_LIBRARY_PATH zrsp info "$sample" | grep -v '^file:') || fail "zrsp info failed"
[[ "$got" == "$expected_info" ]] || fail "zrsp info:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected_info"
man -w zrsp >/dev/null 2>&1 || [[ -e /usr/share/man/man1/zrsp.1.gz ]] || fail "no manual page"

echo "-- gst-inspect-1.0 zrspdemux"
plugins_dir=$(pkg-config --variable=pluginsdir gstreamer-1.0)
# A registry of its own: GStreamer scans its plugin directories afresh.
gst_env=(env -u GST_PLUGIN_PATH -u GST_PLUGIN_SYSTEM_PATH GST_REGISTRY="$scratch/registry.bin")
inspect=$("${gst_env[@]}" gst-inspect-1.0 zrspdemux 2>&1) || fail "gst-inspect-1.0 zrspdemux: $inspect"
# (/lib is /usr/lib on a merged-/usr system: the same file by either name.)
loaded=$(sed -n 's/^ *Filename *//p' <<<"$inspect")
[[ -n "$loaded" && $(realpath "$loaded") == $(realpath "$plugins_dir/libgstzrsp.so") ]] ||
  fail "zrspdemux is not loaded from $plugins_dir: $inspect"
discovered=$("${gst_env[@]}" gst-discoverer-1.0 "$sample" 2>&1) || fail "gst-discoverer-1.0: $discovered"
grep -qE 'video #[0-9]+: MPEG-4' <<<"$discovered" || fail "gst-discoverer-1.0 finds no MPEG-4 video: $discovered"

echo "-- consumer projects against /usr (find_package, pkg-config)"
env -u PKG_CONFIG_PATH -u CMAKE_PREFIX_PATH -u LD_LIBRARY_PATH \
  cmake -DSYSTEM=ON -DSOURCE_DIR="$root" -DWORK_DIR="$scratch/consumer" \
    -DSAMPLE="$root/samples/format5_cif_bf2_mulaw.bin" -P tests/install/check_install.cmake ||
  fail "consumer projects against the installed packages"

echo "-- the wheel"
/usr/bin/python3 -m venv "$scratch/venv"
"$scratch/venv/bin/pip" install --no-index --quiet dist/zrsp-*.whl
(cd "$scratch" && venv/bin/python -c '
import sys, zrsp
with zrsp.open(sys.argv[1]) as rec:
    assert rec.format == 4, rec.format
    print("wheel: format", rec.format, "streams", len(rec.streams))
' "$sample") || fail "the wheel does not read the sample"

echo "== apt-get remove"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${packages[@]}" >/dev/null
installed_by_us=0
left=$(printf '%s\n%s\n' "$files" "$folders" | while IFS= read -r f; do
         if [[ -n $f ]] && [[ -e $f || -L $f ]]; then echo "$f"; fi
       done)
[[ -z "$left" ]] || fail "left after apt-get remove: $left"
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ -z "$status" || $status == un* ]] || fail "$p is still known to dpkg after remove: $status"
done
grep -qE 'libZrStreamParser|libzrsp_recording' <<<"$(ldconfig -p)" && fail "ldconfig's cache still lists our libraries"

if [[ "${ZRSP_SKIP_WINDOWS:-0}" != 1 ]]; then
  WINEPREFIX=$scratch/wine
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  echo "== Wine prefix $WINEPREFIX"
  timeout 300 wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
  wineserver -w
  wsample=$(winepath -w "$sample")
  environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
  path_value() { wine reg query "$environment" /v Path | sed -n 's/^ *Path *REG_[A-Z_]* *//p' | tr -d '\r'; }
  set_path() { wine reg add "$environment" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null; }
  # zrsp.exe's output as the Linux tool's: the file line aside, line ends too.
  check_info() {
    local what=$1 got
    shift
    got=$("$@" 2>&1 | tr -d '\r' | grep -v '^file:') || true
    [[ "$got" == "$expected_info" ]] || fail "$what:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected_info"
  }

  for arch in i686 x86_64; do
    name=zrsp-$version-windows-$arch
    echo "-- $name.zip, unpacked into a scratch folder"
    unpacked="$scratch/unpacked $arch"
    mkdir -p "$unpacked" "$scratch/elsewhere"
    (cd "$unpacked" && cmake -E tar xf "$root/dist/$name.zip")
    for f in bin/zrsp.exe bin/ZrStreamParser.dll include/ZrStreamParser.h lib/ZrStreamParser.lib \
             lib/libZrStreamParser.dll.a lib/ZrStreamParser.def README.txt licenses/ZrStreamParser.txt \
             bin/zrsp_recording.dll include/zrsp_recording.h lib/zrsp_recording.lib \
             lib/libzrsp_recording.dll.a lib/zrsp_recording.def; do
      [[ -s "$unpacked/$name/$f" ]] || fail "$name.zip lacks $f"
    done
    # Every DLL the programs import ships beside them, or is Windows' own.
    objdump=$arch-w64-mingw32-objdump
    for exe in "$unpacked/$name"/bin/*.exe "$unpacked/$name"/bin/*.dll; do
      while IFS= read -r dll; do
        [[ -e "$unpacked/$name/bin/$dll" ]] ||
          grep -qiE '^(kernel32|msvcrt|ucrtbase|shell32|user32|advapi32|ws2_32|bcrypt|ole32|secur32|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$dll" ||
          fail "$(basename "$exe") imports $dll, which $name.zip does not hold"
      done < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    done
    check_info "zrsp.exe info from the unpacked ZIP ($arch)" \
      bash -c 'cd "$1" && wine "$2" info "$3"' _ "$scratch/elsewhere" "$(winepath -w "$unpacked/$name/bin/zrsp.exe")" "$wsample"
    # With FFmpeg's DLLs beside it, remux works from there as well.
    if compgen -G "$unpacked/$name/bin/avformat-*.dll" >/dev/null; then
      (cd "$scratch/elsewhere" && wine "$(winepath -w "$unpacked/$name/bin/zrsp.exe")" remux "$wsample" "out-$arch.mkv" >/dev/null 2>&1) ||
        fail "zrsp.exe remux from the unpacked ZIP ($arch)"
      streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$scratch/elsewhere/out-$arch.mkv" 2>&1 | tr '\n' ' ')
      [[ $streams == *mpeg4* ]] || fail "zrsp.exe remux from the unpacked ZIP ($arch) wrote no MPEG-4 video: $streams"
    fi

    echo "-- $name-setup.exe /S"
    if [[ $arch == x86_64 ]]; then dir='C:\Program Files\ZrStreamParser'; else dir='C:\Program Files (x86)\ZrStreamParser'; fi
    unix_dir=$(winepath -u "$dir")
    # A neighbour that only begins like the installer's entry stays.
    path_before="$(path_value);$dir\\binaries"
    set_path "$path_before"
    wine "dist/$name-setup.exe" /S
    wineserver -w
    (cd "$unix_dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/installed-$arch.txt"
    (cd "$unpacked/$name" && { find . -type f | sed 's|^\./||'; echo uninstall.exe; } | LC_ALL=C sort) >"$scratch/expected-$arch.txt"
    diff "$scratch/expected-$arch.txt" "$scratch/installed-$arch.txt" >&2 || fail "$name-setup.exe installed other files than the ZIP holds"
    [[ "$(path_value)" == "$path_before;$dir\\bin" ]] || fail "PATH after installing: $(path_value)"
    # The 32-bit installer's entry lies in the 32-bit view of the registry.
    view=/reg:64
    [[ $arch == i686 ]] && view=/reg:32
    key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZrStreamParser-$arch"
    grep -qiF "$dir\\uninstall.exe" <<<"$(wine reg query "$key" /v UninstallString "$view" 2>/dev/null || true)" ||
      fail "no uninstall entry for $arch naming $dir\\uninstall.exe"
    check_info "zrsp info through the PATH the installer set ($arch)" \
      bash -c 'cd "$1" && wine cmd /c "zrsp info $2"' _ "$scratch/elsewhere" "$wsample"
    # What the user put into the folder is theirs: it and the folder stay.
    keep=""
    if [[ $arch == i686 ]]; then
      keep=$unix_dir/notes.txt
      echo mine >"$keep"
    fi
    wine "$dir\\uninstall.exe" /S
    wineserver -w
    if [[ -n "$keep" ]]; then
      [[ -e "$keep" ]] || fail "the uninstaller removed a file it did not install"
      left=$(cd "$unix_dir" && find . -mindepth 1 ! -name notes.txt)
      [[ -z "$left" ]] || fail "left after uninstalling: $left"
      rm -rf "$unix_dir"
    else
      [[ ! -e "$unix_dir" ]] || fail "left after uninstalling: $(find "$unix_dir")"
    fi
    [[ "$(path_value)" == "$path_before" ]] || fail "PATH after uninstalling: $(path_value)"
    if wine reg query "$key" "$view" >/dev/null 2>&1; then
      fail "the uninstall entry of $arch is left"
    fi
  done

  echo "-- a PATH longer than the installer can rewrite"
  name=zrsp-$version-windows-x86_64
  long="$path_before"
  while ((${#long} < 1100)); do long+=';C:\Tools\some\rather\long\folder\name'; done
  set_path "$long"
  wine "dist/$name-setup.exe" /S
  wineserver -w
  [[ -e "$(winepath -u 'C:\Program Files\ZrStreamParser\bin\zrsp.exe')" ]] || fail "not installed with a long PATH"
  [[ "$(path_value)" == "$long" ]] || fail "a long PATH was changed: $(path_value | head -c 200)..."
  wine 'C:\Program Files\ZrStreamParser\uninstall.exe' /S
  wineserver -w
  [[ ! -e "$(winepath -u 'C:\Program Files\ZrStreamParser')" ]] || fail "not uninstalled with a long PATH"
  [[ "$(path_value)" == "$long" ]] || fail "a long PATH was changed by the uninstaller"
fi

if ((failures)); then
  echo "packages: $failures failure(s)" >&2
  exit 1
fi
echo "packages: all checks passed"
