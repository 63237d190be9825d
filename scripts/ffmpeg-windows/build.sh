#!/usr/bin/env bash
# FFmpeg's libraries for zrsp.exe remux and the report's pictures:
# libavformat, libavcodec, libswresample, libswscale and libavutil as
# Windows DLLs, cross-built with MinGW-w64
# from Debian's own ffmpeg source package, of the version the Linux build
# links (that of the installed libavformat-dev), so that both write the
# same files.
#
# usage: scripts/ffmpeg-windows/build.sh ARCH   (i686 or x86_64)
#
# The source comes through apt, with a private configuration under
# build/ffmpeg-source/apt: deb-src entries derived from the machine's own
# sources (same URIs, suites, components and keys), its own lists and cache;
# the system's sources are not touched. apt checks the files against the
# archive's signed index, dpkg-source checks them against the .dsc.
#
# Only what remux needs is built: the Matroska, MOV and MP4 muxers, the AAC
# encoder, the SubRip and timed-text encoders of the clock track,
# libswresample, the file and pipe protocols; and for the report's pictures
# the MPEG-4 decoder, libswscale and the JPEG encoder. Nothing under the GPL is
# enabled; the libraries are LGPL and ship as DLLs, with FFmpeg's licence,
# Debian's copyright file and the exact source version (share/licenses/).
#
# The result is installed to build/ffmpeg-windows-ARCH/install and kept: a
# later run with the same version, options and compilers does nothing, not
# even a download. ZRSP_JOBS sets the build's parallelism (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

arch=${1:-}
case $arch in
  i686) ffarch=x86 ;;
  x86_64) ffarch=x86_64 ;;
  *) echo "usage: $0 i686|x86_64" >&2; exit 2 ;;
esac
triple=$arch-w64-mingw32
jobs=${ZRSP_JOBS:-$(nproc)}

version=${ZRSP_FFMPEG_SOURCE_VERSION:-$(dpkg-query -W -f='${source:Version}' libavformat-dev 2>/dev/null || true)}
if [[ -z $version ]]; then
  echo "$0: which ffmpeg source version? Install libavformat-dev (the Linux build the Windows one is" \
       "compared with) or set ZRSP_FFMPEG_SOURCE_VERSION" >&2
  exit 1
fi
for tool in "$triple-gcc" nasm dpkg-source apt-get; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

configure_options=(
  --enable-cross-compile --target-os=mingw32 --arch="$ffarch" --cross-prefix="$triple-" --pkg-config=false
  --enable-shared --disable-static
  --disable-programs --disable-doc --disable-network --disable-autodetect --disable-debug
  --disable-everything --disable-avdevice --disable-avfilter --disable-postproc
  --enable-swresample --enable-swscale
  --enable-muxer=matroska,mov,mp4
  --enable-encoder=aac,srt,subrip,movtext
  # The report's pictures: MPEG-4 decoded, scaled, written as JPEG.
  --enable-decoder=mpeg4 --enable-encoder=mjpeg
  --enable-protocol=file,pipe
  # MinGW's libgcc would otherwise be one more DLL to ship.
  --extra-ldflags=-static-libgcc
)
key=$(printf '%s\n' "ffmpeg $version" "${configure_options[@]}" \
        "$("$triple-gcc" --version | head -n 1)" "$(nasm -v)")

out=$root/build/ffmpeg-windows-$arch
stamp=$out/install/share/licenses/ffmpeg/BUILD-KEY
if [[ -f $stamp && $(cat "$stamp") == "$key" ]]; then
  echo "FFmpeg $version for $triple: cached in $out/install"
  exit 0
fi

# --- the source, fetched once for both architectures
upstream=${version#*:}          # without the epoch, as in the file names
upstream=${upstream%-*}         # without the Debian revision
src=$root/build/ffmpeg-source
tree=$src/ffmpeg-${version#*:}  # make takes no colon in a path
dsc=$src/download/ffmpeg_${version#*:}.dsc
if [[ ! -f $tree/.verified ]]; then
  echo "== Debian's ffmpeg $version source, through a private apt configuration"
  apt_dir=$src/apt
  rm -rf "$apt_dir" "$src/download" "$tree"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src/download"
  : >"$apt_dir/sources.list"
  /usr/bin/python3 "$root/scripts/ffmpeg-windows/deb_src_entries.py" \
    /etc/apt/sources.list /etc/apt/sources.list.d >"$apt_dir/sources.list.d/deb-src.sources"
  apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
  )
  # A source entry of a repository that publishes no sources fails on its
  # own; the download below says whether the one needed was found.
  apt-get "${apt_options[@]}" -qq update ||
    echo "warning: some source indexes could not be fetched (see above)" >&2
  # As root apt downloads as its unprivileged user, who must be able to write there.
  if [[ $(id -u) == 0 ]] && id _apt >/dev/null 2>&1; then chown _apt "$src/download"; fi
  (cd "$src/download" && apt-get "${apt_options[@]}" -q source --download-only "ffmpeg=$version")
  [[ -f $dsc ]] || { echo "$0: apt-get source wrote no $(basename "$dsc")" >&2; exit 1; }
  # Sizes and SHA-256 sums of every file against the .dsc; the patches applied.
  dpkg-source --require-strong-checksums -x "$dsc" "$tree.part"
  [[ $(cat "$tree.part/VERSION" 2>/dev/null || cat "$tree.part/RELEASE") == "$upstream" ]] ||
    { echo "$0: the unpacked source is not FFmpeg $upstream" >&2; exit 1; }
  mv "$tree.part" "$tree"
  touch "$tree/.verified"
fi

# --- the build, per architecture
echo "== FFmpeg $version for $triple"
rm -rf "$out"
mkdir -p "$out/build"
staging=$out/install.part
(cd "$out/build" && "$tree/configure" --prefix="$staging" "${configure_options[@]}" >configure.log 2>&1) ||
  { tail -n 30 "$out/build/config.log" >&2; echo "$0: configure failed ($out/build/config.log)" >&2; exit 1; }
make -C "$out/build" -j "$jobs" >"$out/build/make.log" 2>&1 ||
  { tail -n 30 "$out/build/make.log" >&2; echo "$0: make failed ($out/build/make.log)" >&2; exit 1; }
make -C "$out/build" install >>"$out/build/make.log" 2>&1

licenses=$staging/share/licenses/ffmpeg
mkdir -p "$licenses"
cp "$tree/COPYING.LGPLv2.1" "$licenses/COPYING.LGPLv2.1.txt"
cp "$tree/LICENSE.md" "$licenses/LICENSE.md"
cp "$tree/debian/copyright" "$licenses/copyright.txt"
{
  echo "FFmpeg $upstream (libavformat, libavcodec, libswresample, libswscale, libavutil)"
  echo "built from Debian's source package ffmpeg $version:"
  echo "  apt-get source ffmpeg=$version"
  echo "  https://snapshot.debian.org/package/ffmpeg/$(sed 's/:/%3A/; s/+/%2B/g' <<<"$version")/"
  echo "SHA-256 of $(basename "$dsc"): $(sha256sum "$dsc" | cut -d' ' -f1)"
  echo "Licence: GNU Lesser General Public License 2.1 or later (COPYING.LGPLv2.1.txt);"
  echo "no GPL component enabled. Configured for $triple with:"
  printf '  %s\n' "${configure_options[@]}"
} >"$licenses/SOURCE.txt"
mv "$staging" "$out/install"
# The prefix was the staging folder's: the pkg-config files name the final one.
sed -i "s|$staging|$out/install|g" "$out"/install/lib/pkgconfig/*.pc
printf '%s\n' "$key" >"$stamp"
echo "FFmpeg $version for $triple: $out/install"
