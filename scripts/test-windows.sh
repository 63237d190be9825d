#!/usr/bin/env bash
# The Windows DLL and zrsp.exe: cross-builds FFmpeg's DLLs for remux from
# Debian's source package (scripts/ffmpeg-windows/build.sh, cached in
# build/ffmpeg-windows-<arch>), then the library and the tool for 32-bit and
# 64-bit Windows with MinGW-w64, checks the export and import tables of each
# DLL, the stdcall symbols of the 32-bit import libraries and the imports of
# zrsp.exe and of the DLLs beside it, then runs the hosts, the unit tests and
# zrsp.exe's command and remux tests (against a Linux zrsp of the same
# sources) of both builds under Wine.
# ZRSP_SKIP_WINDOWS=1 skips it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${ZRSP_SKIP_WINDOWS:-0}" == 1 ]]; then
  echo "Windows build skipped (ZRSP_SKIP_WINDOWS=1)"
  exit 0
fi

jobs=$(nproc)
# The DLLs' exports as "ordinal name" lines: the library's six at 1 to 6,
# the recording layer's as its .def lists them.
library_exports=""
ordinal=0
for name in ZRSP_Init ZRSP_Free ZRSP_InputData ZRSP_GetNextFrame ZRSP_GetNextKeyFrame ZRSP_Reset; do
  ordinal=$((ordinal + 1))
  library_exports+="$ordinal $name"$'\n'
done
recording_exports=$(sed -n 's/^[[:space:]]*\(zrsp_recording_[a-z_]*\)[[:space:]]*@\([0-9]*\).*/\2 \1/p' \
                    recording/c_interface/zrsp_recording.def | sort -n)$'\n'
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# docs/windows.md gives the sizes of what ships as ranges, not as the bytes
# of one build; this keeps them true.
check_size() {
  local file=$1 low=$2 high=$3 size
  size=$(stat -c %s "$file")
  ((size >= low && size <= high)) || fail "$file: $size bytes, outside the $low to $high that docs/windows.md gives"
}

# Exports: exactly the given names (as "ordinal name" lines), undecorated.
# objdump lists each name with its index into the address table; the ordinal
# is that index plus the ordinal base. Imports: system DLLs and those of
# the pattern given.
check_dll() {
  local dll=$1 objdump=$2 low=$3 high=$4 allowed=$5 expected=$6 table base got
  table=$("$objdump" -p "$dll")
  base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p' <<<"$table" | head -n 1)
  [[ -n "$base" ]] || { fail "$dll: no export table"; return; }
  got=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
        sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' | sort -u |
        while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
  if [[ "$got"$'\n' != "$expected" ]]; then
    fail "$dll exports:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
  fi
  local imports bad
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table" | sort -u)
  bad=$(grep -viE "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+${allowed:+|$allowed})\.dll\$" <<<"$imports" || true)
  [[ -z "$bad" ]] || fail "$dll imports non-system DLLs: $bad"
  # What ships carries no debug information; it lies in the .debug file beside it.
  local debug
  debug=$("$objdump" -h "$dll" | awk '$2 ~ /^\.(debug|zdebug)/ {print $2}' | tr '\n' ' ')
  [[ -z "$debug" ]] || fail "$dll has debug sections: $debug"
  [[ -s "$dll.debug" ]] || fail "$dll.debug is missing"
  check_size "$dll" "$low" "$high"
  echo "$dll: exports ok; no debug sections; $(stat -c %s "$dll") bytes; imports: $(tr '\n' ' ' <<<"$imports")"
}

# The 32-bit import libraries define __imp__NAME@N with the N that the
# compiled stdcall functions carry, since that is what a host references:
# the object of the exports, the symbols' prefix, how many, the libraries.
check_import_libraries() {
  local object=$1 prefix=$2 count=$3 nm=i686-w64-mingw32-nm defined lib
  shift 3
  defined=$("$nm" "$object" | sed -n "s/^[0-9a-f]* T _\\(${prefix}[A-Za-z_]*@[0-9]*\\)\$/\\1/p" | sort)
  [[ $(wc -l <<<"$defined") == "$count" ]] || fail "stdcall symbols in $object: $defined"
  for lib in "$@"; do
    local imported
    imported=$("$nm" "$lib" | sed -n "s/^[0-9a-f]* I __imp__\\(${prefix}.*\\)\$/\\1/p" | sort)
    [[ "$imported" == "$defined" ]] ||
      fail "$lib imports:"$'\n'"$imported"$'\n'"the DLL defines:"$'\n'"$defined"
  done
  echo "import libraries: $(tr '\n' ' ' <<<"$defined")"
}

# zrsp.exe and every DLL beside it: the system's DLLs, the library's and
# FFmpeg's, each of those shipped beside it, nothing of MinGW's runtime.
# FFmpeg's DLLs come with their licence and the exact source version, which
# is the version the Linux build links.
ffmpeg_dlls='(avformat-[0-9]+|avcodec-[0-9]+|avutil-[0-9]+|swresample-[0-9]+|swscale-[0-9]+)'
check_tool() {
  local exe=$1 objdump=$2 dir file imports bad
  dir=$(dirname "$exe")
  [[ -e "$exe" ]] || { fail "$exe was not built"; return; }
  for file in "$exe" "$dir"/*.dll; do
    imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
    bad=$(grep -viE "^(kernel32|msvcrt|ucrtbase|shell32|user32|advapi32|bcrypt|api-ms-win-[a-z0-9-]+|ZrStreamParser|$ffmpeg_dlls)\.dll$" \
          <<<"$imports" || true)
    [[ -z "$bad" ]] || fail "$file imports DLLs that are neither Windows' own nor shipped: $bad"
    while read -r dll; do
      [[ -z $dll || ! $dll =~ ^(ZrStreamParser|$ffmpeg_dlls)\.dll$ ]] || [[ -e $dir/$dll ]] ||
        fail "$file imports $dll, which is not beside it"
    done <<<"$imports"
    echo "$file: $(stat -c %s "$file") bytes; imports: $(tr '\n' ' ' <<<"$imports")"
  done
  # The tool reads recordings through the recording layer, which carries the
  # library's parsers (its frame source is not exported from the DLL): it
  # need not load ZrStreamParser.dll, which ships beside it for hosts.
  imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  check_size "$exe" 800000 3000000
  [[ $(grep -cE "^$ffmpeg_dlls\.dll$" <<<"$imports") == 5 ]] ||
    fail "$exe is not linked with FFmpeg's five DLLs (no remux, or no pictures in reports)"
  for file in COPYING.LGPLv2.1.txt LICENSE.md copyright.txt SOURCE.txt; do
    [[ -s $dir/licenses/FFmpeg/$file ]] || fail "no licenses/FFmpeg/$file beside $exe"
  done
  grep -qF "source package ffmpeg $ffmpeg_version:" "$dir/licenses/FFmpeg/SOURCE.txt" 2>/dev/null ||
    fail "$dir/licenses/FFmpeg/SOURCE.txt does not name ffmpeg $ffmpeg_version, the version the Linux build links"
}

# zrsp.exe's command test compares it with the Linux build of the same sources;
# FFmpeg for Windows is built from the source of the libavformat it links.
ffmpeg_version=$(dpkg-query -W -f='${source:Version}' libavformat-dev)
native=build/windows-native-zrsp
echo "== the Linux zrsp to compare zrsp.exe with"
cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRSP_BUILD_TESTS=OFF >/dev/null
cmake --build "$native" -j "$jobs" --target zrsp

for arch in i686 x86_64; do
  dir=build/windows-$arch
  echo "== FFmpeg for Windows ($arch)"
  ZRSP_JOBS=$jobs ZRSP_FFMPEG_SOURCE_VERSION=$ffmpeg_version scripts/ffmpeg-windows/build.sh "$arch"
  echo "== cross build for Windows ($arch)"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZRSP_WERROR=ON -DZRSP_BUILD_TOOLS=ON -DZRSP_NATIVE_TOOL="$PWD/$native/tools/zrsp" \
    -DZRSP_FFMPEG_PREFIX="$PWD/build/ffmpeg-windows-$arch/install" >/dev/null
  cmake --build "$dir" -j "$jobs"
  check_dll "$dir/src/ZrStreamParser.dll" "$arch-w64-mingw32-objdump" 150000 250000 "" "$library_exports"
  check_dll "$dir/recording/zrsp_recording.dll" "$arch-w64-mingw32-objdump" 350000 650000 ZrStreamParser \
    "$recording_exports"
  check_tool "$dir/tools/zrsp.exe" "$arch-w64-mingw32-objdump"
done
check_import_libraries build/windows-i686/src/CMakeFiles/zrsp_export_objects.dir/api/exports.cpp.obj ZRSP_ 6 \
  build/windows-i686/src/ZrStreamParser.lib build/windows-i686/src/libZrStreamParser.dll.a
check_import_libraries build/windows-i686/recording/CMakeFiles/zrsp_recording_c.dir/c_interface/c_functions.cpp.obj \
  zrsp_recording_ "$(grep -c '^ *zrsp_recording_.* @' recording/c_interface/zrsp_recording.def)" \
  build/windows-i686/recording/zrsp_recording.lib build/windows-i686/recording/libzrsp_recording.dll.a

# A throw-away Wine prefix: nothing from earlier runs, nothing left behind.
# Mono and Gecko are not needed by console programs; skipping them keeps the
# first start to seconds.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zrsp-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
echo "== Wine prefix $WINEPREFIX"
timeout 300 wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
wineserver -w

echo "== 32-bit hosts, unit tests and zrsp.exe under wine"
ctest --test-dir build/windows-i686 -j "$jobs" --output-on-failure || fail "32-bit tests"
echo "== 64-bit hosts, unit tests and zrsp.exe under wine64"
ctest --test-dir build/windows-x86_64 -j "$jobs" --output-on-failure || fail "64-bit tests"

if ((failures)); then
  echo "Windows: $failures failure(s)" >&2
  exit 1
fi
echo "Windows: all checks passed"
