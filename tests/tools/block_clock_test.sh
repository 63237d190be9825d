#!/usr/bin/env bash
# Format 5 block timestamps are an unsigned 32-bit count of seconds: dated
# on past 2038-01-19T03:14:07 (never 1901, never zero), and a recording that
# runs across that second is one segment without a gap for info, remux
# (--from/--to, the clock track, creation_time) and report.
# Usage: block_clock_test.sh ZRSP DATA_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
es=$DATA/cif_bitexact.m4v
audio=$DATA/audio_sine440_mulaw.raw

# The first 20 frames (0.8 s at 25 frames a second): every block carries the
# second it starts in, so the stream is dated by that one value.
vop21=$(LC_ALL=C grep -obUaP '\x00\x00\x01\xb6' "$es" | sed -n 21p | cut -d: -f1)
head -c "$vop21" "$es" >"$WORK/short.m4v"
while read -r seconds utc date; do
  expect_status 0 "$ZRSP" pack --format 5 --start "$seconds" --video "$WORK/short.m4v" "$WORK/s.bin"
  expect_status 0 "$ZRSP" info --json "$WORK/s.bin"
  got=$(jq -r '[.firstTime, .lastTime, (.segments | length), .segments[0].startUtc, .videoKeyFrames + .videoOtherFrames] | @tsv' "$WORK/out")
  want=$(printf '%s\t%s\t1\t%s\t20' "$utc" "$utc" "${utc%Z}.000Z")
  [[ $got == "$want" ]] || fail "timestamp $seconds: info says '$got', expected '$want'"
  expect_status 0 "$ZRSP" info "$WORK/s.bin"
  expect_grep "^date and time: +$utc to $utc\$" "$WORK/out"
  # The library's own fields of the first key frame.
  expect_status 0 "$ZRSP" frames --csv --limit 1 "$WORK/s.bin"
  fields=$(sed -n 2p "$WORK/out" | cut -d, -f8-13)
  [[ $fields == "$date" ]] || fail "timestamp $seconds: the key frame's date fields are $fields, expected $date"
done <<'EOF'
2147483647 2038-01-19T03:14:07Z 2038,1,19,3,14,7
2147483648 2038-01-19T03:14:08Z 2038,1,19,3,14,8
4294967295 2106-02-07T06:28:15Z 2106,2,7,6,28,15
EOF

# Four seconds of video and ten of audio from 03:14:05, across 03:14:07.
expect_status 0 "$ZRSP" pack --format 5 --start 2038-01-19T03:14:05Z --video "$es" --audio "$audio" \
  --audio-encoding 7 --audio-rate-code 2 "$WORK/across.bin"
expect_status 0 "$ZRSP" info --json "$WORK/across.bin"
got=$(jq -c '[.gaps, (.segments | length), .segments[0].startUtc, .segments[0].videoFrames, .firstTime, .lastTime]' "$WORK/out")
[[ $got == '[0,1,"2038-01-19T03:14:05.000Z",100,"2038-01-19T03:14:05Z","2038-01-19T03:14:08Z"]' ]] ||
  fail "across 2038: info says $got"

# The cut from the key frame at or before 03:14:07 to 03:14:09: its packets
# run on without a jump, dated from the recording's clock.
expect_status 0 "$ZRSP" remux --clock-track --from 2038-01-19T03:14:07Z --to 2038-01-19T03:14:09Z \
  "$WORK/across.bin" "$WORK/cut.mkv"
created=$(ffprobe -v error -show_entries format_tags=creation_time -of csv=p=0 "$WORK/cut.mkv")
[[ $created == 2038-01-19T03:14:0[67]* ]] || fail "across 2038: creation_time $created"
largest_step=$(ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 "$WORK/cut.mkv" |
  sort -g | awk 'NR > 1 && $1 - last > step { step = $1 - last } { last = $1 } END { print step + 0 }')
awk -v s="$largest_step" 'BEGIN { exit !(s > 0 && s < 0.1) }' || fail "across 2038: a step of $largest_step s between packets"
ffmpeg -v error -i "$WORK/cut.mkv" -map 0:s -f srt - >"$WORK/clock.srt" 2>"$WORK/err" || fail "clock track: $(cat "$WORK/err")"
expect_grep '^2038-01-19 03:14:08$' "$WORK/clock.srt"
grep -q '19[0-6][0-9]-' "$WORK/clock.srt" && fail "the clock track dates before 1970: $(head -c 300 "$WORK/clock.srt")"

expect_status 0 "$ZRSP" report -o "$WORK/across.html" "$WORK/across.bin"
expect_grep '2038-01-19 03:14:05 UTC to 2038-01-19 03:14:15 UTC \(10.00 s\)' "$WORK/across.html"
grep -q '1901-' "$WORK/across.html" && fail "the report dates 1901"
finish
