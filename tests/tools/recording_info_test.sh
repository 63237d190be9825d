#!/usr/bin/env bash
# info and extract on recordings as users meet them: key frames the library
# does not recognise, zero padding, a recording that begins in the middle,
# frames too large for the library, audio that changes its format, a pause
# of an hour. info and extract must tell the same story.
# Usage: recording_info_test.sh ZRSP DATA_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
es=$DATA/d1_bitexact.m4v
mulaw=$DATA/audio_sine440_mulaw.raw
s16=$DATA/audio_sine440_s16le.raw

le32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
field() { sed -n "s/^$1: *//p" "$WORK/out"; }  # field LABEL: the value of an info line

# The audio bytes info counts are the bytes extract writes: the samples
# (format 1: as many as each block's length field says).
for f in 1 3 4 5 6; do
  "$ZRSP" pack --format $f --video "$es" --audio "$mulaw" --audio-encoding 7 --audio-rate-code 2 "$WORK/s$f.bin" ||
    fail "pack --format $f"
  expect_status 0 "$ZRSP" info "$WORK/s$f.bin"
  counted=$(field audio | sed -n 's/.* \([0-9]*\) bytes of samples.*/\1/p')
  expect_status 0 "$ZRSP" extract "$WORK/s$f.bin" --video "$WORK/v.m4v" --audio "$WORK/a.raw"
  [[ $counted == "$(stat -c %s "$WORK/a.raw")" ]] || fail "format $f: info counts '$counted' audio bytes, extract wrote $(stat -c %s "$WORK/a.raw")"
  cmp -s "$mulaw" "$WORK/a.raw" || fail "format $f: the audio differs"
done

# Format 3: a key frame that begins with the visual object sequence header
# (the library does not recognise it) is written whole and counted as
# recovered by both; the stream decodes.
at=$(LC_ALL=C grep -obUa 'ZRPT' "$WORK/s3.bin" | head -1 | cut -d: -f1)
length=$(od -An -tu4 -j$((at + 4)) -N4 "$WORK/s3.bin" | tr -d ' ')
prefix=$(first_frame_offset "$es")
{
  head -c "$at" "$WORK/s3.bin"
  printf 'ZRPT'
  le32 $((length + prefix))
  head -c "$prefix" "$es"
  tail -c +$((at + 9)) "$WORK/s3.bin"
} >"$WORK/vos.bin"
expect_status 0 "$ZRSP" info "$WORK/vos.bin"
expect_grep '^video frames: +75 \(7 key' "$WORK/out"
expect_grep '^damaged frames: +0$' "$WORK/out"
expect_grep '^recovered frames: +1 ' "$WORK/out"
expect_status 0 "$ZRSP" extract "$WORK/vos.bin" --video "$WORK/vos.m4v"
expect_grep '^recovered: 1 frame ' "$WORK/out"
cmp -s "$es" "$WORK/vos.m4v" || fail "format 3 with sequence headers: the stream does not come back whole"
[[ $(probe "$WORK/vos.m4v") == "$(probe "$es")" ]] || fail "format 3 with sequence headers: ffprobe reads $(probe "$WORK/vos.m4v")"

# libxvid's headers lie beyond the splitter's reach (formats 1 and 5): info
# counts what extract writes whole as recovered, nothing damaged.
for f in 1 5; do
  "$ZRSP" pack --format $f --video "$DATA/xvid_cif_bf2.m4v" "$WORK/x.bin" || fail "pack xvid $f"
  expect_status 0 "$ZRSP" info "$WORK/x.bin"
  expect_grep '^damaged frames: +0$' "$WORK/out"
  recovered=$(field 'recovered frames' | cut -d' ' -f1)
  expect_status 0 "$ZRSP" extract "$WORK/x.bin" --video "$WORK/x.m4v"
  expect_grep "^recovered: $recovered frames" "$WORK/out"
  expect_grep "^video: $recovered frames" "$WORK/out"
done
# Format 1: the headers extract writes in front of the first frame are in
# a frame too; only the visual object sequence header is not written.
"$ZRSP" pack --format 1 --video "$DATA/xvid_cif_bf2.m4v" "$WORK/x.bin" || fail "pack xvid 1"
expect_status 0 "$ZRSP" info "$WORK/x.bin"
expect_grep "^bytes in no frame: +$(first_frame_offset "$DATA/xvid_cif_bf2.m4v")\$" "$WORK/out"

# Zero padding in front: skipped and told; --skip starts at an offset.
{ head -c 102400 /dev/zero; cat "$WORK/s4.bin"; } >"$WORK/zeros.bin"
expect_status 0 "$ZRSP" info "$WORK/zeros.bin"
expect_grep '^leading zeros: +102400 bytes skipped' "$WORK/out"
expect_grep '^video frames: +75 ' "$WORK/out"
expect_grep '^bytes in no frame: +0$' "$WORK/out"
{ head -c 5000 "$mulaw"; cat "$WORK/s4.bin"; } >"$WORK/junk.bin"
expect_status 0 "$ZRSP" info --skip 5000 "$WORK/junk.bin"
expect_grep '^skipped: +5000 bytes at the start' "$WORK/out"
expect_grep '^format: +4 ' "$WORK/out"
expect_grep '^video frames: +75 ' "$WORK/out"
expect_status 0 "$ZRSP" extract --skip 5000 "$WORK/junk.bin" --video "$WORK/v.m4v"
cmp -s "$WORK/v.m4v" <(tail -c +$((prefix + 1)) "$es") || fail "extract --skip: the video differs"

# Audio first, then a bare elementary stream: detection sees audio only; the
# video start codes behind it are noticed, and the --skip offset suggested,
# where the first key frame's headers begin, reads every frame.
"$ZRSP" pack --format 6 --audio "$mulaw" --audio-encoding 7 --audio-rate-code 2 "$WORK/a6.bin" || fail "pack a6"
cat "$WORK/a6.bin" "$es" >"$WORK/middle.bin"
expect_status 0 "$ZRSP" info "$WORK/middle.bin"
expect_grep '^format: +6 ' "$WORK/out"
offset=$(stat -c %s "$WORK/a6.bin")
expect_grep "^note: +detected as audio only, but video start codes follow from byte $offset: .*try --skip $offset\$" "$WORK/out"
suggested=$(sed -n 's/^note: .* try --skip \([0-9]*\)$/\1/p' "$WORK/out")
expect_status 0 "$ZRSP" extract "$WORK/middle.bin" --video "$WORK/v.m4v"
expect_grep 'try --skip' "$WORK/out"
expect_status 0 "$ZRSP" info --skip "${suggested:-0}" "$WORK/middle.bin"
expect_grep '^format: +1 ' "$WORK/out"
expect_grep '^video frames: +75 ' "$WORK/out"
! grep -q '^skipped frames' "$WORK/out" || fail "--skip $suggested as suggested: $(grep '^skipped frames' "$WORK/out")"

# A frame larger than the library carries (formats 3, 4: 514,097 bytes;
# formats 1, 5: what the work buffer holds) is told with its size.
{ cat "$es"; printf '\x00\x00\x01\xb6\x40'; head -c 600000 /dev/zero | tr '\0' 'U'; cat "$es"; } >"$WORK/big.m4v"
{ cat "$es"; printf '\x00\x00\x01\xb6\x40'; head -c 2400000 /dev/zero | tr '\0' 'U'; cat "$es"; } >"$WORK/huge.m4v"
"$ZRSP" pack --format 4 --video "$WORK/big.m4v" "$WORK/big4.bin" || fail "pack big4"
for input in big4.bin huge.m4v; do
  expect_status 0 "$ZRSP" info "$WORK/$input"
  expect_grep '^video frames: +150 ' "$WORK/out"
  dropped=$(field dropped | cut -d' ' -f1)
  ((dropped >= 600000)) || fail "$input: dropped '$dropped' bytes"
  expect_status 0 "$ZRSP" extract "$WORK/$input" --video "$WORK/v.m4v"
  expect_grep "^dropped: $dropped bytes in 1 frame " "$WORK/out"
done

# 8-bit audio, then 16-bit: one file for each run, a line for each.
"$ZRSP" pack --format 4 --video "$es" --audio "$s16" --audio-encoding 1 --audio-rate-code 2 "$WORK/s4b.bin" || fail "pack s4b"
cat "$WORK/s4.bin" "$WORK/s4b.bin" >"$WORK/mixed.bin"
expect_status 0 "$ZRSP" extract "$WORK/mixed.bin" --audio "$WORK/mixed.raw"
cmp -s "$mulaw" "$WORK/mixed.raw" || fail "mixed audio: the first run differs"
cmp -s "$s16" "$WORK/mixed.2.raw" || fail "mixed audio: the second run differs"
expect_grep "^audio: 250 frames, 80000 bytes to $WORK/mixed.raw, .*pcm_mulaw" "$WORK/out"
expect_grep "^audio: 250 frames, 160000 bytes to $WORK/mixed.2.raw, .*pcm_s16le" "$WORK/out"
expect_status 0 "$ZRSP" info "$WORK/mixed.bin"
expect_grep '^audio 2: +encoding 1, 8000 Hz, 16 bit, 1 channel, 160000 bytes of samples, pcm_s16le$' "$WORK/out"

# Two recordings an hour apart: two segments and the gap, in text and JSON.
head -c 24000 "$mulaw" >"$WORK/3s.raw"
for hour in 12 13; do
  "$ZRSP" pack --format 5 --video "$es" --audio "$WORK/3s.raw" --audio-encoding 7 --audio-rate-code 2 \
    --start 2021-06-01T$hour:00:00Z "$WORK/h$hour.bin" || fail "pack h$hour"
done
cat "$WORK/h12.bin" "$WORK/h13.bin" >"$WORK/hour.bin"
expect_status 0 "$ZRSP" info "$WORK/hour.bin"
expect_grep '^segments: +2 \(1 gap\)$' "$WORK/out"
expect_grep '^  segment 1: +0\.000 s to 3\.000 s, .*from 2021-06-01T12:00:00Z$' "$WORK/out"
expect_grep '^  segment 2: +3600\.[0-9]+ s to 3603\.[0-9]+ s, .*from 2021-06-01T13:00:00Z, after a jump of 359[0-9.]+ s$' "$WORK/out"
expect_grep 'pcm_mulaw \(told from the samples: sure' "$WORK/out"
expect_status 0 "$ZRSP" info --json "$WORK/hour.bin"
expect_grep '"gaps": 1,' "$WORK/out"
expect_grep '"codec": "pcm_mulaw"' "$WORK/out"
expect_grep '\{"index": 0, "start": 0\.000000, "end": 3\.000000, "gapBefore": 0\.000000, "startUtc": "2021-06-01T12:00:00\.000Z"' "$WORK/out"
expect_grep '\{"index": 1, "start": 3600\.[0-9]+, .*"gapBefore": 359[0-9.]+, "startUtc": "2021-06-01T13:00:00\.[0-9]+Z"' "$WORK/out"
[[ $(grep -c '"index"' "$WORK/out") == 2 ]] || fail "info --json: not two segments"
finish
