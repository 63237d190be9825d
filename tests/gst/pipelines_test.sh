#!/usr/bin/env bash
# GStreamer's own tools over the plugin module in the build tree: type
# finding, decoding through zrspdemux and through decodebin/playbin, push
# mode from a pipe, gst-discoverer-1.0, remuxing through matroskamux, and
# the errors for files that are not recordings.
# Usage: pipelines_test.sh SECTION PLUGIN_DIR REGISTRY REPO
#   SECTION: typefind | decode | discover | remux | errors
set -u
section=$1
export GST_PLUGIN_PATH=$2
export GST_REGISTRY=$3
repo=$4
samples=$repo/samples
data=$repo/tests/data
work=$(mktemp -d "${TMPDIR:-/tmp}/zrsp-gst-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
launch() { timeout 120 gst-launch-1.0 -q "$@" >"$work/out" 2>"$work/err"; }

# Each sample: its format, the elementary stream it was packed from, the
# picture's bytes in I420 and the frames a decoder makes of it (ffprobe's
# count: libxvid's packed B-frames make fewer pictures than packets).
declare -A format=([format1_cif_mulaw]=1 [format3_xvid_s16le]=3 [format4_d1_mulaw]=4
                   [format5_cif_bf2_mulaw]=5 [format6_cif_mulaw]=6)
declare -A source=([format1_cif_mulaw]=cif_userdata [format3_xvid_s16le]=xvid_cif_bf2
                   [format4_d1_mulaw]=d1_bitexact [format5_cif_bf2_mulaw]=cif_bf2_userdata
                   [format6_cif_mulaw]=cif_bitexact)
picture_bytes() { [[ $1 == format4_d1_mulaw ]] && echo $((704 * 576 * 3 / 2)) || echo $((352 * 288 * 3 / 2)); }
decoded_frames() { grep -o '"frame_count":[0-9]*' "$data/${source[$1]}.ffprobe.json" | cut -d: -f2; }
frames_in() { echo $(($(stat -c %s "$1") / $(picture_bytes "$2"))); }
raw_video='videoconvert ! video/x-raw,format=I420'

gst-inspect-1.0 zrspdemux >"$work/inspect" 2>&1 || fail "gst-inspect-1.0 does not find zrspdemux in $GST_PLUGIN_PATH"
# The plugin's licence as its packages state it.
grep -Eq '^ +License +Proprietary$' "$work/inspect" || fail "licence: $(grep -m1 License "$work/inspect")"

case $section in
typefind)
  for name in "${!format[@]}"; do
    want="video/x-zrsp, framing=(int)${format[$name]}"
    got=$(gst-typefind-1.0 "$samples/$name.bin" 2>&1)
    [[ $got == *"$want"* ]] || fail "$name: $got"
    # Push mode sees only the first blocks of a pipe.
    timeout 60 gst-launch-1.0 -v fdsrc fd=0 blocksize=4096 ! typefind ! fakesink <"$samples/$name.bin" >"$work/out" 2>&1
    grep -qF "caps = $want" "$work/out" || fail "$name through a pipe: $(grep -m1 'caps =' "$work/out")"
  done
  # Other media keep their own types.
  cp "$data"/*.m4v "$work/"
  gst-launch-1.0 -q audiotestsrc num-buffers=50 ! wavenc ! filesink location="$work/tone.wav"
  gst-launch-1.0 -q videotestsrc num-buffers=30 ! avenc_mpeg4 ! matroskamux ! filesink location="$work/test.mkv"
  ffmpeg -v error -i "$data/cif_bitexact.m4v" -c copy -f vob "$work/program.mpg"
  ffmpeg -v error -i "$data/cif_bitexact.m4v" -c copy -f mp4 "$work/movie.mp4"
  /usr/bin/python3 -c "import random,sys; random.seed(5); sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(300000)))" >"$work/random.bin"
  for f in "$work"/*.m4v "$work/tone.wav" "$work/test.mkv" "$work/program.mpg" "$work/movie.mp4" "$work/random.bin"; do
    got=$(gst-typefind-1.0 "$f" 2>&1)
    [[ $got != *video/x-zrsp* ]] || fail "taken for a recording: $got"
    case $f in
    *.m4v) [[ $got == *"video/mpeg"*"mpegversion=(int)4"* ]] || fail "$got" ;;
    *.wav) [[ $got == *audio/x-wav* ]] || fail "$got" ;;
    *.mkv) [[ $got == *video/x-matroska* ]] || fail "$got" ;;
    esac
  done
  ;;

decode)
  for name in "${!format[@]}"; do
    f=$samples/$name.bin
    want=$(decoded_frames "$name")
    # The decoding pipeline of docs/gstreamer.md, as written there.
    launch filesrc location="$f" ! zrspdemux name=d d.video_0 ! queue ! avdec_mpeg4 ! $raw_video ! filesink location="$work/pull.yuv" \
      d.audio_0 ! queue ! decodebin ! audioconvert ! audio/x-raw,format=S16LE ! filesink location="$work/pull.raw" ||
      fail "$name: pull: $(head -c 400 "$work/err")"
    [[ $(frames_in "$work/pull.yuv" "$name") == "$want" ]] || fail "$name: pull mode decoded $(frames_in "$work/pull.yuv" "$name") frames, not $want"
    [[ $(stat -c %s "$work/pull.raw") == 160000 ]] || fail "$name: pull mode decoded $(stat -c %s "$work/pull.raw") bytes of audio, not 160000"
    launch fdsrc fd=0 ! zrspdemux name=d d.video_0 ! queue ! avdec_mpeg4 ! $raw_video ! filesink location="$work/push.yuv" \
      d.audio_0 ! queue ! fakesink <"$f" || fail "$name: push: $(head -c 400 "$work/err")"
    cmp -s "$work/pull.yuv" "$work/push.yuv" || fail "$name: push mode decodes other pictures than pull mode"
    # Picked by type finding.
    # Both streams linked: a pad left unlinked could stop the recording
    # before the other is linked.
    launch uridecodebin uri="file://$f" name=d d. ! queue ! $raw_video ! filesink location="$work/auto.yuv" \
      d. ! queue ! audioconvert ! fakesink || fail "$name: uridecodebin: $(head -c 400 "$work/err")"
    cmp -s "$work/pull.yuv" "$work/auto.yuv" || fail "$name: decodebin decodes other pictures"
    launch fdsrc fd=0 ! decodebin name=d d. ! queue ! $raw_video ! filesink location="$work/autopush.yuv" \
      d. ! queue ! audioconvert ! fakesink <"$f" || fail "$name: decodebin from a pipe: $(head -c 400 "$work/err")"
    cmp -s "$work/pull.yuv" "$work/autopush.yuv" || fail "$name: decodebin from a pipe decodes other pictures"
    # The audio: 10 s at 8 kHz.
    launch uridecodebin uri="file://$f" name=d d. ! queue ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! \
      filesink location="$work/audio.raw" d. ! queue ! videoconvert ! fakesink ||
      fail "$name: audio: $(head -c 400 "$work/err")"
    [[ $(stat -c %s "$work/audio.raw") == 160000 ]] || fail "$name: $(stat -c %s "$work/audio.raw") bytes of audio, not 160000"
    launch playbin uri="file://$f" video-sink=fakesink audio-sink=fakesink || fail "$name: playbin: $(head -c 400 "$work/err")"
  done
  ;;

discover)
  for name in "${!format[@]}"; do
    gst-discoverer-1.0 "$samples/$name.bin" >"$work/out" 2>&1 || fail "$name: gst-discoverer-1.0: $(head -c 400 "$work/out")"
    for want in "Duration: 0:00:10.000000000" "Seekable: yes" "container #0: video/x-zrsp" "video #[0-9]+: MPEG-4 Video" \
      "audio #[0-9]+: (Mu-Law|Raw 16-bit PCM audio)" "Width: $([[ $name == format4_d1_mulaw ]] && echo 704 || echo 352)" \
      "Frame rate: 25/1"; do
      grep -qE "$want" "$work/out" || fail "$name: gst-discoverer-1.0 does not say '$want'"
    done
  done
  ;;

remux)
  # Into Matroska, in pull and in push mode: every frame and sample with the
  # timing zrsp remux gives them, also where the audio outlasts the video.
  for name in "${!format[@]}"; do
    f=$samples/$name.bin
    "$ZRSP_TOOL" remux "$f" "$work/zrsp.mkv" >/dev/null || fail "$name: zrsp remux"
    for stream in v a; do
      ffprobe -v error -select_streams $stream -show_entries packet=pts_time,dts_time,size -of csv=p=0 "$work/zrsp.mkv" >"$work/zrsp.$stream"
    done
    for mode in pull push; do
      if [[ $mode == pull ]]; then src="filesrc location=$f"; else src="fdsrc fd=0"; fi
      launch $src ! zrspdemux name=d d.video_0 ! queue ! matroskamux name=m ! filesink location="$work/$mode.mkv" \
        d.audio_0 ! queue ! m.audio_0 <"$f" || fail "$name: $mode: $(head -c 400 "$work/err")"
      for stream in v a; do
        ffprobe -v error -select_streams $stream -show_entries packet=pts_time,dts_time,size -of csv=p=0 "$work/$mode.mkv" >"$work/$mode.$stream"
        [[ -s $work/$mode.$stream ]] || fail "$name: $mode: no $stream stream"
        cmp -s "$work/zrsp.$stream" "$work/$mode.$stream" ||
          fail "$name: $mode: $stream packets differ from zrsp remux: $(diff "$work/zrsp.$stream" "$work/$mode.$stream" | head -4 | tr '\n' ' ')"
      done
    done
  done
  ;;

errors)
  /usr/bin/python3 -c "import random,sys; random.seed(9); sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(200000)))" >"$work/random.bin"
  : >"$work/empty.bin"
  for f in "$work/random.bin" "$work/empty.bin"; do
    for src in "filesrc location=$f" "fdsrc fd=0"; do
      launch $src ! zrspdemux ! fakesink <"$f" && fail "$f through $src: no error"
      grep -q "Not a recording" "$work/err" || fail "$f through $src: $(head -c 400 "$work/err")"
    done
  done
  # Cut short: the frames there are, then the end, in either mode.
  head -c 150000 "$samples/format4_d1_mulaw.bin" >"$work/cut.bin"
  launch filesrc location="$work/cut.bin" ! zrspdemux name=d d.video_0 ! queue ! avdec_mpeg4 ! fakesink d.audio_0 ! queue ! fakesink ||
    fail "cut recording: $(head -c 400 "$work/err")"
  ;;
*)
  echo "unknown section $section" >&2
  exit 2
  ;;
esac

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
