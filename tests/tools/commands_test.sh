#!/usr/bin/env bash
# Every command, its options and its errors: exit statuses, one-line
# messages, nothing left under an output name after a failed write.
# Usage: commands_test.sh ZRSP DATA_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
es=$DATA/d1_bitexact.m4v
mulaw=$DATA/audio_sine440_mulaw.raw
for f in 1 3 4 5 6; do
  "$ZRSP" pack --format $f --video "$es" --audio "$mulaw" --audio-encoding 7 --audio-rate-code 2 \
    --start 2021-06-01T12:00:00Z "$WORK/s$f.bin" || fail "pack --format $f"
done

# Help and version.
expect_status 0 "$ZRSP" --version
expect_grep '^zrsp [0-9]' "$WORK/out"
expect_status 0 "$ZRSP" --help
expect_grep 'exit status' "$WORK/out"
# Either output of extract may be left out.
expect_status 0 "$ZRSP" extract --help
expect_grep '^usage: zrsp extract FILE \[--video OUT\] \[--audio OUT\] ' "$WORK/out"
expect_status 0 "$ZRSP" extract "$WORK/s4.bin" --audio "$WORK/only.raw"
[[ $(stat -c %s "$WORK/only.raw") == 80000 ]] || fail "extract --audio alone"
for c in info frames extract pack; do
  expect_status 0 "$ZRSP" $c --help
  expect_grep "^usage: zrsp $c" "$WORK/out"
  expect_grep '5 an output cannot be created' "$WORK/out"
done

# Usage errors: status 2.
for args in "" "bogus" "info" "info --bogus $WORK/s4.bin" "frames" "frames --limit x $WORK/s4.bin" \
  "frames --json --csv $WORK/s4.bin" "info --chunk 0 $WORK/s4.bin" "info --chunk 600000 $WORK/s4.bin" \
  "info --chunk random:x $WORK/s4.bin" "extract $WORK/s4.bin" "pack $WORK/x.bin" "pack --format 2 --video $es $WORK/x.bin" \
  "pack --format 4 $WORK/x.bin" "pack --format 4 --video $es --audio $mulaw $WORK/x.bin" \
  "pack --format 4 --video $es --fps 32 $WORK/x.bin" "pack --format 5 --video $es --start yesterday $WORK/x.bin" \
  "pack --format 5 --video $es --start 2107-01-01T00:00:00Z $WORK/x.bin" \
  "pack --format 5 --video $es --start 4294967296 $WORK/x.bin" "pack --format 5 --video $es --start 2106-02-07T06:28:14Z $WORK/x.bin" \
  "pack --format 5 --video $es --first-block 4294967296 $WORK/x.bin" "pack --format 5 --video $es --first-block -1 $WORK/x.bin" \
  "pack --format 5 --video $es --start 2023-02-29T00:00:00Z $WORK/x.bin" \
  "pack --format 5 --video $es --start 2024-04-31T08:00:00Z $WORK/x.bin" \
  "remux --start 2023-02-29T00:00:00Z $WORK/s4.bin $WORK/x.bin.mkv" \
  "remux --to 2024-06-31T12:00:00Z $WORK/s4.bin $WORK/x.bin.mkv" \
  "report --start 2100-02-29T00:00:00Z -o $WORK/x.bin.html $WORK/s4.bin"; do
  expect_status 2 "$ZRSP" $args
  [[ -s $WORK/err ]] || fail "no message for: $args"
done
for left in x.bin x.bin.mkv x.bin.html; do [[ ! -e $WORK/$left ]] || fail "a usage error left $left"; done

# Input errors: missing, unreadable, a directory (3); empty or unknown (4).
: >"$WORK/empty"
head -c 20000 "$mulaw" >"$WORK/noise"
printf 'ZRP' >"$WORK/three"
for cmd in info frames "extract --video $WORK/v.m4v"; do
  expect_status 3 "$ZRSP" $cmd "$WORK/missing"
  expect_one_line_error
  expect_status 3 "$ZRSP" $cmd "$WORK"
  expect_one_line_error
  expect_grep 'directory' "$WORK/err"
  expect_status 4 "$ZRSP" $cmd "$WORK/empty"
  expect_one_line_error
  expect_status 4 "$ZRSP" $cmd "$WORK/noise"
  expect_one_line_error
  expect_status 4 "$ZRSP" $cmd "$WORK/three"
done
[[ ! -e $WORK/v.m4v ]] || fail "a failed extract left its output"
if [[ $(id -u) != 0 ]]; then
  cp "$WORK/s4.bin" "$WORK/locked" && chmod 000 "$WORK/locked"
  expect_status 3 "$ZRSP" info "$WORK/locked"
fi
expect_status 3 "$ZRSP" pack --format 4 --video "$WORK/missing" "$WORK/x.bin"
expect_status 6 "$ZRSP" pack --format 4 --video "$mulaw" "$WORK/x.bin"
expect_one_line_error
[[ ! -e $WORK/x.bin ]] || fail "a failed pack left its output"
# One bad file among several: the others are still reported.
expect_status 3 "$ZRSP" info "$WORK/s4.bin" "$WORK/missing" "$WORK/s3.bin"
[[ $(grep -c '^format:' "$WORK/out") == 2 ]] || fail "info skipped good files after a bad one"

# Write errors: status 5, nothing under the output name.
expect_status 5 "$ZRSP" extract "$WORK/s4.bin" --video /dev/full
expect_one_line_error
expect_status 5 "$ZRSP" extract "$WORK/s4.bin" --video "$WORK"
expect_status 5 "$ZRSP" pack --format 4 --video "$es" "$WORK/nodir/x.bin"
# A reader that stops early ends the tool as it ends other tools: by SIGPIPE
# (status 141 in the shell), nothing on stderr, no temporary file left. Each
# output is larger than a pipe holds, so the tool is still writing when
# head leaves.
mkdir "$WORK/closed"
"$ZRSP" pack --format 4 --video "$DATA/d1_2mbit.m4v" "$WORK/closed/big.bin" || fail "pack d1_2mbit"
closing=("extract $WORK/closed/big.bin --video -" "extract $WORK/closed/big.bin --video - --audio $WORK/closed/a.raw"
  "pack --format 5 --video $DATA/d1_2mbit.m4v -")
"$ZRSP" remux --help >/dev/null 2>&1 && closing+=("remux $WORK/closed/big.bin -")
for cmd in "${closing[@]}"; do
  "$ZRSP" $cmd 2>"$WORK/err" | head -c 100 >/dev/null
  status=${PIPESTATUS[0]}
  [[ $status == 141 ]] || fail "$cmd | head -c 100: exit $status, expected 141"
  [[ ! -s $WORK/err ]] || fail "$cmd | head -c 100 said: $(cat "$WORK/err")"
  [[ $(ls -A "$WORK/closed") == big.bin ]] || fail "$cmd | head -c 100 left: $(ls -A "$WORK/closed")"
done
mkdir "$WORK/small"
if mount -t tmpfs -o size=64k zrsp-test "$WORK/small" 2>/dev/null; then
  expect_status 5 "$ZRSP" extract "$WORK/s4.bin" --video "$WORK/small/v.m4v"
  expect_grep 'No space left' "$WORK/err"
  expect_status 5 "$ZRSP" pack --format 5 --video "$es" "$WORK/small/p.bin"
  [[ -z $(ls -A "$WORK/small") ]] || fail "a full disk left files: $(ls -A "$WORK/small")"
  umount "$WORK/small"
else
  echo "note: no tmpfs mount (needs root); full disk tested with /dev/full only"
fi
# An output that is an input, under any name, or another output: refused (2)
# before anything is written.
cp "$WORK/s4.bin" "$WORK/rec.bin"
ln "$WORK/rec.bin" "$WORK/hard.bin"
ln -s rec.bin "$WORK/sym.bin"
recsum=$(md5sum <"$WORK/rec.bin")
for args in "extract $WORK/rec.bin --video $WORK/rec.bin" "extract $WORK/rec.bin --audio $WORK/./rec.bin" \
  "extract $WORK/rec.bin --video $WORK/v.m4v --audio $WORK/hard.bin" "extract $WORK/hard.bin --video $WORK/sym.bin" \
  "extract $WORK/rec.bin --video $WORK/v.m4v --audio $WORK/../${WORK##*/}/v.m4v" "extract $WORK/rec.bin --video - --audio -" \
  "pack --format 1 --video $WORK/rec.bin $WORK/hard.bin" \
  "pack --format 6 --audio $WORK/rec.bin --audio-encoding 7 --audio-rate-code 2 $WORK/sym.bin"; do
  expect_status 2 "$ZRSP" $args
  expect_one_line_error
done
(cd "$WORK" && "$ZRSP" extract rec.bin --video ./rec.bin) 2>"$WORK/err"
[[ $? == 2 ]] || fail "extract rec.bin --video ./rec.bin was not refused"
expect_grep 'is the input' "$WORK/err"
# Standard output appended to the input.
for cmd in "frames $WORK/rec.bin" "info $WORK/rec.bin" "info -" "extract - --video -"; do
  "$ZRSP" $cmd <"$WORK/rec.bin" >>"$WORK/hard.bin" 2>"$WORK/err"
  [[ $? == 2 ]] || fail "$cmd >>input was not refused"
  expect_one_line_error
done
[[ $(md5sum <"$WORK/rec.bin") == "$recsum" ]] || fail "a refused command changed its input"
[[ ! -e $WORK/v.m4v ]] || fail "a refused extract left an output"
# A later audio run's name (OUT.2.raw) is checked when it comes up.
"$ZRSP" pack --format 4 --video "$es" --audio "$mulaw" --audio-encoding 2 --audio-rate-code 2 "$WORK/s4b.bin"
cat "$WORK/s4.bin" "$WORK/s4b.bin" >"$WORK/mixed.bin"
expect_status 2 "$ZRSP" extract "$WORK/mixed.bin" --video "$WORK/a.2.raw" --audio "$WORK/a.raw"
expect_grep 'a\.2\.raw is the same file as --video' "$WORK/err"
[[ ! -e $WORK/a.raw && ! -e $WORK/a.2.raw ]] || fail "a refused audio run left outputs"

# An existing output survives a failed write unchanged.
echo keep >"$WORK/keep.m4v"
expect_status 4 "$ZRSP" extract "$WORK/noise" --video "$WORK/keep.m4v"
[[ $(cat "$WORK/keep.m4v") == keep ]] || fail "a failed extract touched an existing output"

# info: every format by name and id, counts, the layer header beside the
# stream headers' fixed layouts, times, bytes.
declare -A NAMES=([1]='MPEG-4 visual elementary stream' [3]='magic-framed' [4]='start-code framed stream with video'
  [5]='timestamped block' [6]='start-code framed stream, audio only')
for f in 1 3 4 5 6; do
  expect_status 0 "$ZRSP" info "$WORK/s$f.bin"
  expect_grep "^format: +$f \\(${NAMES[$f]}" "$WORK/out"
  expect_grep '^video frames: +75 \(7 key, 68 other\)' "$WORK/out"
  expect_grep '^audio frames: +250$' "$WORK/out"
  expect_grep '^damaged frames: +0$' "$WORK/out"
  expect_grep '^layer header: +704x576, time increment resolution 25, fixed VOP rate no: 25 fps' "$WORK/out"
  expect_grep "^bytes read: +$(stat -c %s "$WORK/s$f.bin")\$" "$WORK/out"
done
expect_status 0 "$ZRSP" info "$WORK/s1.bin"
expect_grep '^picture size: +704x576 \(layer header; the library.s fields: 352x288, which differ\)$' "$WORK/out"
expect_grep '^frame rate: +25 \(the library.s field: ' "$WORK/out"
expect_grep '^time code: +00:00:00 to 00:00:02$' "$WORK/out"
expect_grep '^bytes in no frame: +11$' "$WORK/out"
expect_status 0 "$ZRSP" info "$WORK/s5.bin"
expect_grep '^picture size: +704x576' "$WORK/out"
expect_grep '^frame rate: +25 ' "$WORK/out"
expect_grep '^date and time: +2021-06-01T12:00:00Z to 2021-06-01T12:00:02Z$' "$WORK/out"
# The line gives the stamps of the pictures (3 s); the audio, which carries
# none, runs on to 10 s, and so does the segment.
expect_grep '^  segment 1: +0\.000 s to 10\.000 s, 75 video and 250 audio frames, from 2021-06-01T12:00:00Z$' "$WORK/out"
expect_status 0 "$ZRSP" info "$WORK/s4.bin"
expect_grep '^bytes in no frame: +0$' "$WORK/out"
expect_grep '^audio: +encoding 7, 8000 Hz, 8 bit, 1 channel, 80000 bytes' "$WORK/out"
if grep -q differs "$WORK/out"; then fail "format 4 states the real picture, no difference expected"; fi
expect_status 0 "$ZRSP" info --json "$WORK/s5.bin"
for field in '"formatId": 5' '"videoKeyFrames": 7' '"audioFrames": 250' '"width": 704' '"timeIncrementResolution": 25' \
  '"firstTime": "2021-06-01T12:00:00Z"' '"bytesInNoFrame": '; do
  expect_grep "$field" "$WORK/out"
done
got=$(jq -c '[.firstTime, .lastTime, .segments[0].endUtc]' "$WORK/out")
[[ $got == '["2021-06-01T12:00:00Z","2021-06-01T12:00:02Z","2021-06-01T12:00:10.000Z"]' ]] ||
  fail "info --json of format 5: the pictures' first and last time and the segment's end are $got"
expect_status 0 "$ZRSP" info --json "$WORK/s1.bin" "$WORK/s3.bin"
[[ $(head -c 1 "$WORK/out") == '[' && $(grep -c '"formatId"' "$WORK/out") == 2 ]] || fail "info --json of two files"
# stdin.
"$ZRSP" info - <"$WORK/s3.bin" >"$WORK/out" || fail "info -"
expect_grep '^file: +standard input$' "$WORK/out"
expect_grep '^video frames: +75' "$WORK/out"

# frames: rows, --limit, --csv, --json, --keyframes; the same frames for any chunking.
expect_status 0 "$ZRSP" frames --limit 20 "$WORK/s4.bin"
[[ $(wc -l <"$WORK/out") == 21 ]] || fail "frames --limit 20 gave $(wc -l <"$WORK/out") lines"
expect_status 0 "$ZRSP" frames --limit 0 --json "$WORK/s4.bin"
[[ $(tr -d ' \n' <"$WORK/out") == '[]' ]] || fail "frames --limit 0 --json"
expect_status 0 "$ZRSP" frames --csv "$WORK/s4.bin"
expect_grep '^index,offset,frameLength,payloadLength,mediaType,frameSubtype,encoding,year,month,day,hour,minute,second,reserved1,frameRate,width,height,reserved2,audioChannels,bitsPerSample,sampleRate,sequence,extraParam$' "$WORK/out"
# Format 4 frames follow each other: each offset is the previous offset plus its length.
awk -F, 'NR > 2 && $2 != prev + len { bad = 1 } NR > 1 { prev = $2; len = $3 } END { exit bad }' "$WORK/out" ||
  fail "format 4 offsets do not follow the frame lengths"
[[ $(awk -F, 'NR == 2 { print $2 }' "$WORK/out") == 0 ]] || fail "the first frame of format 4 is not at 0"
# Records are reused without being cleared, and which record a frame gets
# depends on the chunking: compare only the fields each kind of frame defines.
defined_fields() {
  awk -F, 'NR > 1 { row = $1 FS $3 FS $4 FS $5 FS $6 FS $7
    if ($5 == 1 && $6 == 0) for (i = 8; i <= 17; i++) row = row FS $i
    if ($5 == 2) for (i = 19; i <= 21; i++) row = row FS $i
    print row }'
}
for f in 1 3 4 5 6; do
  "$ZRSP" frames --csv "$WORK/s$f.bin" | defined_fields >"$WORK/whole" || fail "frames s$f"
  for chunk in 1 17 random random:99; do
    "$ZRSP" frames --csv --chunk $chunk "$WORK/s$f.bin" | defined_fields >"$WORK/chunked"
    cmp -s "$WORK/whole" "$WORK/chunked" || fail "format $f: frames differ with --chunk $chunk"
  done
done
expect_status 0 "$ZRSP" frames --json "$WORK/s5.bin"
[[ $(grep -c '"index"' "$WORK/out") == 325 ]] || fail "frames --json: $(grep -c '"index"' "$WORK/out") objects, expected 325"
expect_grep '"mediaType": 1, "frameSubtype": 0, "encoding": 1, "year": 2021, "month": 6, "day": 1, "hour": 12' "$WORK/out"
expect_status 0 "$ZRSP" frames --csv --keyframes "$WORK/s4.bin"
[[ $(awk -F, 'NR > 1 && $5 == 1' "$WORK/out" | wc -l) == 7 ]] || fail "--keyframes: not 7 video frames"
[[ $(awk -F, 'NR > 1 && $5 == 1 && $6 != 0' "$WORK/out" | wc -l) == 0 ]] || fail "--keyframes gave a non-key frame"
expect_status 0 "$ZRSP" frames "$es"
expect_grep '^ +0 +[0-9]+ +video +K +1 +[0-9]+ +[0-9]+ +352x288 ' "$WORK/out"
expect_grep '^ +1 +[0-9]+ +video +- +1 ' "$WORK/out"

# pack: --fps overrides the decoded rate; the picture size comes from the layer header.
expect_status 0 "$ZRSP" pack --format 4 --video "$es" --fps 12 "$WORK/fps.bin"
expect_status 0 "$ZRSP" frames --csv --limit 1 "$WORK/fps.bin"
[[ $(awk -F, 'NR == 2 { print $15, $16, $17 }' "$WORK/out") == "12 704 576" ]] || fail "pack --fps 12: $(cat "$WORK/out")"
expect_status 0 "$ZRSP" pack --format 6 --audio "$mulaw" --audio-encoding 7 --audio-rate-code 2 "$WORK/a6.bin"
expect_status 0 "$ZRSP" info "$WORK/a6.bin"
expect_grep '^format: +6 ' "$WORK/out"
expect_grep '^audio frames: +250$' "$WORK/out"
"$ZRSP" pack --format 1 --video - - <"$es" >"$WORK/piped.m4v" || fail "pack from stdin to stdout"
cmp -s "$es" "$WORK/piped.m4v" || fail "format 1 without audio is not the stream itself"

# Truncated files: what is complete is reported; the rest is bytes in no frame.
for f in 1 3 4 5 6; do
  size=$(stat -c %s "$WORK/s$f.bin")
  head -c $((size / 2 + 7)) "$WORK/s$f.bin" >"$WORK/cut.bin"
  expect_status 0 "$ZRSP" info "$WORK/cut.bin"
  frames=$(sed -n 's/^video frames: *\([0-9]*\).*/\1/p' "$WORK/out")
  ((frames > 20 && frames < 75)) || fail "truncated format $f: $frames video frames"
  expect_status 0 "$ZRSP" extract "$WORK/cut.bin" --video "$WORK/cut.m4v"
  cmp -s "$WORK/cut.m4v" <(tail -c +$(($(first_frame_offset "$es") + 1)) "$es" | head -c "$(stat -c %s "$WORK/cut.m4v")") ||
    fail "truncated format $f: the extracted video is not a prefix of the stream"
done
finish
