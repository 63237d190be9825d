#!/usr/bin/env bash
# Every sample and a stream of every format packed from every elementary
# stream, through the plugin as installed: gst-discoverer-1.0 finds both
# streams, the duration zrsp info gives and a seekable file, and decodebin,
# which picks zrspdemux by type finding, decodes every picture.
# Usage: installed_streams_test.sh BUILD_DIR REPO ZRSP GST_PREFIX GST_PLUGINSDIR
set -u
build=$1
repo=$2
zrsp=$3
gst_prefix=$4
gst_pluginsdir=$5
data=$repo/tests/data
work=$(mktemp -d "${TMPDIR:-/tmp}/zrsp-gst-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Installed as a user installs it, under GStreamer's prefix, into a scratch
# root; nothing of the build tree on GStreamer's path.
DESTDIR=$work/root cmake --install "$build" --prefix "$gst_prefix" >"$work/install.log" 2>&1 ||
  { echo "FAIL: install: $(tail -n 5 "$work/install.log")" >&2; exit 1; }
export GST_PLUGIN_PATH=$work/root$gst_pluginsdir GST_REGISTRY=$work/registry.bin
[[ -e $GST_PLUGIN_PATH/libgstzrsp.so ]] || { echo "FAIL: no plugin in $GST_PLUGIN_PATH" >&2; exit 1; }
gst-inspect-1.0 zrspdemux 2>&1 | grep -q "$GST_PLUGIN_PATH/libgstzrsp.so" ||
  { echo "FAIL: zrspdemux is not loaded from $GST_PLUGIN_PATH" >&2; exit 1; }

# The streams: the bundled samples, and each elementary stream packed with
# 10 s of mu-law audio in every format.
streams=()
declare -A source
for f in "$repo"/samples/*.bin; do
  streams+=("$f")
done
declare -A sample_source=([format1_cif_mulaw]=cif_userdata [format3_xvid_s16le]=xvid_cif_bf2
                          [format4_d1_mulaw]=d1_bitexact [format5_cif_bf2_mulaw]=cif_bf2_userdata
                          [format6_cif_mulaw]=cif_bitexact)
for f in "${streams[@]}"; do
  name=$(basename "$f" .bin)
  source[$f]=${sample_source[$name]:-}
  [[ -n ${source[$f]} ]] || fail "$name: no elementary stream known for this sample"
done
for es in cif_bitexact cif_userdata d1_bitexact cif_bf2_userdata xvid_cif_bf2 d1_2mbit; do
  for format in 1 3 4 5 6; do
    f=$work/f${format}_$es.bin
    "$zrsp" pack --format $format --video "$data/$es.m4v" --audio "$data/audio_sine440_mulaw.raw" \
      --audio-encoding 7 --audio-rate-code 2 "$f" 2>/dev/null || fail "pack --format $format $es"
    streams+=("$f")
    source[$f]=$es
  done
done

# Pictures a decoder makes of an elementary stream, and their size in I420.
declare -A pictures bytes_per_picture
for es in cif_bitexact cif_userdata d1_bitexact cif_bf2_userdata xvid_cif_bf2 d1_2mbit; do
  IFS=, read -r width height count < <(ffprobe -v error -count_frames -select_streams v \
    -show_entries stream=width,height,nb_read_frames -of csv=p=0 -f m4v "$data/$es.m4v")
  [[ $width -gt 0 && $height -gt 0 && $count -gt 0 ]] || { echo "FAIL: ffprobe cannot read $es.m4v" >&2; exit 1; }
  pictures[$es]=$count
  bytes_per_picture[$es]=$((width * height * 3 / 2))
done

checked=0
for f in "${streams[@]}"; do
  name=$(basename "$f")
  es=${source[$f]}
  [[ -n $es ]] || continue
  timeout 120 gst-discoverer-1.0 "$f" >"$work/out" 2>&1 || fail "$name: gst-discoverer-1.0: $(head -c 400 "$work/out")"
  for want in "container #[0-9]+: video/x-zrsp" "video #[0-9]+: MPEG-4 Video" "audio #[0-9]+: (Mu-Law|Raw 16-bit PCM audio)" "Seekable: yes"; do
    grep -qE "$want" "$work/out" || fail "$name: gst-discoverer-1.0 does not say '$want': $(grep -E 'Duration|#' "$work/out" | tr '\n' ' ')"
  done
  # The duration: the end of the recording's last segment, as zrsp info reads it.
  expected=$("$zrsp" info --json "$f" | jq '[.segments[].end] | max')
  got=$(sed -n 's/^ *Duration: \([0-9]*\):\([0-9]*\):\([0-9.]*\)$/\1 \2 \3/p' "$work/out" |
    awk '{printf "%.3f", $1 * 3600 + $2 * 60 + $3}')
  awk -v g="${got:-0}" -v e="$expected" 'BEGIN { exit !(e > 1 && g > e - 0.05 && g < e + 0.05) }' ||
    fail "$name: gst-discoverer-1.0 gives a duration of ${got:-none} s, zrsp info $expected s"

  # decodebin, both streams linked: every picture, and the audio.
  timeout 120 gst-launch-1.0 -q uridecodebin uri="file://$f" name=d \
    d. ! queue ! videoconvert ! video/x-raw,format=I420 ! filesink location="$work/video.yuv" \
    d. ! queue ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! filesink location="$work/audio.raw" \
    >"$work/log" 2>&1 || fail "$name: decodebin: $(head -c 400 "$work/log")"
  decoded=$(($(stat -c %s "$work/video.yuv" 2>/dev/null || echo 0) / bytes_per_picture[$es]))
  [[ $decoded == "${pictures[$es]}" ]] || fail "$name: decodebin decoded $decoded pictures, not ${pictures[$es]}"
  [[ $(stat -c %s "$work/audio.raw" 2>/dev/null) == 160000 ]] ||
    fail "$name: decodebin decoded $(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0) bytes of audio, not 160000"
  rm -f "$work/video.yuv" "$work/audio.raw"

checked=$((checked + 1))
done

echo "$checked of ${#streams[@]} streams checked"
((checked == ${#streams[@]})) || fail "not every stream was checked"
if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
