#!/usr/bin/env bash
# A bare elementary stream (format 1) against ffprobe's packets of the same
# file: as many video frames, and key frames at the same positions. ffprobe
# also flags the 6-byte placeholder VOPs of libxvid's packed mode as key
# packets; they carry no headers and are no key frames to the library.
# Usage: format1_packets_test.sh ZRSP DATA_DIR SAMPLE
source "$(dirname "$0")/lib.sh" "$1" "$2"
es=$DATA/$3.m4v

ffprobe -v error -show_entries packet=size,flags -of csv=p=0 -f m4v "$es" >"$WORK/packets"
expected_count=$(wc -l <"$WORK/packets")
awk -F, '$2 ~ /K/ && $1 > 8 { print NR - 1 }' "$WORK/packets" >"$WORK/expected_keys"
expected_damaged=0
if header_group_out_of_reach "$es"; then
  : >"$WORK/expected_keys"
  expected_damaged=$expected_count
fi

expect_status 0 "$ZRSP" frames --csv "$es"
awk -F, 'NR > 1 && $5 == 1' "$WORK/out" >"$WORK/video"
count=$(wc -l <"$WORK/video")
[[ $count == "$expected_count" ]] || fail "$count video frames, ffprobe has $expected_count packets"
awk -F, '$6 == 0 { print NR - 1 }' "$WORK/video" >"$WORK/keys"
cmp -s "$WORK/expected_keys" "$WORK/keys" ||
  fail "key frames at $(tr '\n' ' ' <"$WORK/keys"), ffprobe at $(tr '\n' ' ' <"$WORK/expected_keys")"
damaged=$(awk -F, 'NR > 1 && $4 == 0' "$WORK/out" | wc -l)
[[ $damaged == "$expected_damaged" ]] || fail "$damaged damaged frames, expected $expected_damaged"
finish
