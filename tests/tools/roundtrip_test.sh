#!/usr/bin/env bash
# pack then extract, for one format and one sample: the elementary stream
# comes back byte for byte from its first frame on, the audio whole, and
# ffprobe reads the extracted stream as it reads the original. Also with
# chunks of varied sizes, and key frames only.
# Usage: roundtrip_test.sh ZRSP DATA_DIR FORMAT SAMPLE
source "$(dirname "$0")/lib.sh" "$1" "$2"
FORMAT=$3
SAMPLE=$4
es=$DATA/$SAMPLE.m4v
audio=$DATA/audio_sine440_mulaw.raw

expect_status 0 "$ZRSP" pack --format "$FORMAT" --video "$es" --audio "$audio" \
  --audio-encoding 7 --audio-rate-code 2 "$WORK/stream.bin"
# Also where the library's splitter finds no header group (libxvid's
# headers lie beyond its reach, formats 1 and 5): the bytes in front of the
# first frame are written with it.
start=$(first_frame_offset "$es")
tail -c +$((start + 1)) "$es" >"$WORK/expected.m4v"

for chunk in 65536 random:$FORMAT 1000; do
  expect_status 0 "$ZRSP" extract "$WORK/stream.bin" --chunk "$chunk" --video "$WORK/video.m4v" --audio "$WORK/audio.raw"
  cmp -s "$WORK/expected.m4v" "$WORK/video.m4v" || fail "format $FORMAT, chunk $chunk: video differs"
  cmp -s "$audio" "$WORK/audio.raw" || fail "format $FORMAT, chunk $chunk: audio differs"
done
expect_grep 'encoding 7, 8000 Hz' "$WORK/out"

original=$(probe "$es")
extracted=$(probe "$WORK/video.m4v")
[[ -n $original && $original == "$extracted" ]] || fail "ffprobe: original '$original', extracted '$extracted'"

# Key frames only: as many as ffprobe's I-VOPs with headers, and decodable.
keys=$(ffprobe -v error -show_entries packet=flags,size -of csv=p=0 -f m4v "$es" | awk -F, '$2 ~ /K/ && $1 > 8' | wc -l)
expect_status 0 "$ZRSP" extract "$WORK/stream.bin" --keyframes --video "$WORK/keys.m4v"
got=$(probe "$WORK/keys.m4v" | cut -d, -f3)
[[ $got == "$keys" ]] || fail "key frames only: ffprobe reads $got packets, expected $keys"
finish
