#!/usr/bin/env bash
# zrsp report: the data the page is drawn from (--json) agrees with zrsp
# info and with itself on every sample and on damaged, lossy and paused
# streams; the page holds what the data holds (one mark per gap, at the
# right time), needs nothing from outside, escapes input names; errors.
# Usage: report_test.sh ZRSP DATA_DIR SAMPLES_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
source "$(dirname "$0")/report_streams.sh"
SAMPLES_DIR=$3
make_report_streams "$SAMPLES_DIR"
inputs=("$SAMPLES_DIR"/*.bin "$WORK"/{pause,damaged,lost,recovered,dropped}.bin)

# The report's counts are the recording layer's, as info shows them; the
# buckets and marks add up to them; times lie on the axis.
check_against_info() {  # check_against_info FILE [REPORT OPTIONS...]
  local file=$1
  shift
  "$ZRSP" info --json "$file" >"$WORK/info.json" || { fail "info $file"; return; }
  "$ZRSP" report --json "$@" "$file" >"$WORK/report.json" || { fail "report --json $* $file"; return; }
  local problems
  problems=$(jq -r --slurpfile info "$WORK/info.json" '
    $info[0] as $i | .axis as $axis | .inputs[0] as $l | $l.counts as $c |
    def sum(f): map(f) | add // 0;
    def marks(t): $l.marks | map(select(.type == t)) | sum(.count);
    [
      (["videoKeyFrames", "videoOtherFrames", "audioFrames", "auxiliaryBlocks", "damagedFrames", "recoveredFrames",
        "skippedFrames", "droppedFrames", "droppedBytes", "lostBlocks", "lostFrames", "leadingZeros", "skippedBytes",
        "bytesRead", "bytesInNoFrame"][] as $k
       | select($c[$k] != $i[$k]) | "\($k): report \($c[$k]), info \($i[$k])"),
      (if $c.audioBytes != ($i.audio | sum(.payloadBytes)) then "audio bytes \($c.audioBytes)" else empty end),
      (if $l.formatId != $i.formatId then "format \($l.formatId)" else empty end),
      (if $l.sizeBytes != $i.bytesRead then "size \($l.sizeBytes)" else empty end),
      (if ($l.buckets | sum(.videoFrames)) != $c.videoKeyFrames + $c.videoOtherFrames then "bucket video frames" else empty end),
      (if ($l.buckets | sum(.keyFrames)) != $c.videoKeyFrames then "bucket key frames" else empty end),
      (if ($l.buckets | sum(.audioFrames)) != $c.audioFrames then "bucket audio frames" else empty end),
      (if ($l.buckets | sum(.audioBytes)) != $c.audioBytes then "bucket audio bytes" else empty end),
      (if marks("damaged") != $c.damagedFrames then "damaged marks" else empty end),
      (if marks("recovered") != $c.recoveredFrames then "recovered marks" else empty end),
      (if marks("dropped") != $c.droppedFrames then "dropped marks" else empty end),
      (if marks("lostBlocks") != $c.lostBlocks then "lost block marks" else empty end),
      (if marks("lostFrames") != $c.lostFrames then "lost frame marks" else empty end),
      (if marks("skipped") != $c.skippedFrames then "skipped marks" else empty end),
      # Segments: a count in older info output, else each with its start.
      ($i.segments | if type == "array" then . else null end) as $segs |
      (if $segs then ($segs | length) else $i.segments end) as $n |
      (if $c.segments != $n or ($l.gaps | length) != $n - 1 then "segments \($c.segments), gaps \($l.gaps | length)" else empty end),
      (if $segs then
         range(0; $n) as $k | $segs[$k] as $s | $l.segments[$k] as $r |
         (if $r.offset != $s.startOffset or $r.videoFrames != $s.videoFrames or $r.audioFrames != $s.audioFrames
          then "segment \($k): \($r)" else empty end),
         (if $axis.clock == "utc" and ($r.startUs / 1000 | floor) !=
             (($s.startUtc | sub("\\.(?<ms>[0-9]{3})Z$"; "Z") | fromdateiso8601) * 1000 +
              ($s.startUtc | capture("\\.(?<ms>[0-9]{3})Z$").ms // "0" | tonumber))
          then "segment \($k) starts at \($r.startUs), info \($s.startUtc)" else empty end)
       else empty end),
      (if ($l.streams | map(select(.type == "video")) | .[0].width) != $i.width then "width" else empty end),
      # Buckets: in order, on the grid of the clock, within the axis and covered at most whole.
      ($l.buckets | to_entries[] | .value as $b |
        select(($b.startUs % $axis.bucketUs != 0 and ($axis.clock != "stream" or $l.clock == "none")) or $b.startUs + $axis.bucketUs <= $axis.startUs or
               $b.startUs >= $axis.endUs or $b.coveredUs <= 0 or $b.coveredUs > $axis.bucketUs) |
        "bucket \(.key) off the axis"),
      (if ($l.buckets | map(.startUs)) != ($l.buckets | map(.startUs) | sort | unique) then "buckets out of order" else empty end),
      ($l.marks[] | select(.firstUs < $axis.startUs or .lastUs > $axis.endUs) | "mark \(.type) off the axis"),
      (if $l.firstUs != $axis.startUs or $l.lastUs != $axis.endUs then "lane and axis differ" else empty end),
      # A recorder clock: the first and last date and time are the ones info reads.
      (if $l.formatId == 5 then
         (if ($l.firstUs / 1000000 | floor) != ($i.firstTime | fromdateiso8601) then "first time \($l.first)" else empty end),
         (if $l.lastUs / 1000000 < ($i.lastTime | fromdateiso8601) then "last time \($l.last)" else empty end),
         (if $axis.clock != "utc" then "axis \($axis.clock)" else empty end)
       else empty end)
    ] | .[]' "$WORK/report.json") || { fail "jq on $file"; return; }
  [[ -z $problems ]] || fail "$file $*: $(echo "$problems" | tr '\n' ';')"
}
for f in "${inputs[@]}"; do
  check_against_info "$f"
done
check_against_info "$WORK/pause.bin" --bucket 7
check_against_info "$SAMPLES_DIR/format3_xvid_s16le.bin" --chunk random:3

# What each stream shows: marks of the right kinds, axes, and the pause.
"$ZRSP" report --json "$WORK/damaged.bin" | jq -e '.inputs[0].marks | map(.type) == ["damaged"]' >/dev/null ||
  fail "damaged stream: no damaged mark"
"$ZRSP" report --json "$WORK/lost.bin" | jq -e '.inputs[0].marks | map(.type) | index("lostBlocks") != null and index("lostFrames") != null' >/dev/null ||
  fail "lost blocks: no marks"
"$ZRSP" report --json "$WORK/recovered.bin" | jq -e '.inputs[0].marks | map(select(.type == "recovered")) | length > 0' >/dev/null ||
  fail "recovered frames: no marks"
"$ZRSP" report --json "$WORK/dropped.bin" | jq -e '.inputs[0].marks | map(.type) == ["dropped"] and .[0].bytes >= 600000' >/dev/null ||
  fail "dropped frame: no mark"
# Audio alone, then video: the page says where the video starts, as info does.
"$ZRSP" pack --format 6 --audio "$DATA/audio_sine440_mulaw.raw" --audio-encoding 7 --audio-rate-code 2 "$WORK/a6.bin" &&
  cat "$WORK/a6.bin" "$DATA/d1_bitexact.m4v" >"$WORK/middle.bin" || fail "make middle.bin"
at=$("$ZRSP" info "$WORK/middle.bin" | sed -n 's/^note: .* try --skip \([0-9]*\)$/\1/p')
[[ -n $at ]] || fail "middle.bin: info gives no note"
"$ZRSP" report --json "$WORK/middle.bin" | jq -e --argjson at "${at:-0}" '.inputs[0].videoInAudioOnlyAt == $at' >/dev/null ||
  fail "middle.bin: no videoInAudioOnlyAt $at in the data"
expect_status 0 "$ZRSP" report "$WORK/middle.bin" -o "$WORK/middle.html"
expect_grep "<th scope=\"row\">note</th><td>[^<]*try --skip $at<" "$WORK/middle.html"
"$ZRSP" report --json "$SAMPLES_DIR/format4_d1_mulaw.bin" | jq -e '.axis.clock == "stream" and .axis.startUs == 0' >/dev/null ||
  fail "format 4 is not on stream time"

resumes=$(($(date -u -d "$PAUSE_RESUMES_UTC" +%s) * 1000000))
"$ZRSP" report --json "$WORK/pause.bin" >"$WORK/pause.json"
jq -e --argjson resumes "$resumes" '.inputs[0].gaps as $g | $g | length == 1 and
  $g[0].toUs == $resumes and ($g[0].toUs - $g[0].fromUs) >= 3590000000 and ($g[0].toUs - $g[0].fromUs) <= 3610000000 and
  $g[0].offset == 276400 + 337' "$WORK/pause.json" >/dev/null || fail "pause: gap $(jq -c '.inputs[0].gaps' "$WORK/pause.json")"
expect_status 0 "$ZRSP" report "$WORK/pause.bin" -o "$WORK/pause.html"
[[ $(grep -o 'class="gap-mark"' "$WORK/pause.html" | wc -l) == 1 ]] || fail "pause: not one gap mark on the page"
expect_grep "class=\"gap-mark\"[^>]* data-to-us=\"$resumes\"" "$WORK/pause.html"
expect_grep '<title>gap of (59 min [0-9]{2}|1 h 00 min [0-9]{2}) s' "$WORK/pause.html"
expect_grep 'to 2024-03-01 09:30:10 UTC' "$WORK/pause.html"
# The hour is cut out of the axis, as a break that holds the gap, so that
# both segments are drawn wide.
expect_grep "class=\"axis-break\" data-from-us=\"[0-9]+\" data-to-us=\"$resumes\"" "$WORK/pause.html"
grep -oE '<rect class="segment" x="[0-9.]+" y="[0-9.]+" width="[0-9.]+"' "$WORK/pause.html" | sed 's/.*width="//; s/"//' |
  awk '$1 < 300 { bad = 1 } END { exit bad || NR != 2 }' || fail "pause: the segments are not drawn wide"
expect_grep 'cut out of the axis' "$WORK/pause.html"
expect_status 0 "$ZRSP" report "$SAMPLES_DIR/format5_cif_bf2_mulaw.bin" -o "$WORK/one.html"
if grep -q 'axis-break\|cut out of the axis' "$WORK/one.html"; then fail "an axis break without a pause"; fi
# An hour, and the page stays small.
(($(stat -c %s "$WORK/pause.html") < 200000)) || fail "pause: page of $(stat -c %s "$WORK/pause.html") bytes"

# Several inputs: one lane each, in order, on the shared axis; the table
# shows the same counts as the data.
expect_status 0 "$ZRSP" report --json "$WORK/pause.bin" "$SAMPLES_DIR/format5_cif_bf2_mulaw.bin" "$WORK/lost.bin"
jq -e '(.inputs | map(.name | split("/") | last)) == ["pause.bin", "format5_cif_bf2_mulaw.bin", "lost.bin"] and
  .axis.clock == "utc" and .axis.startUs == (.inputs | map(.firstUs) | min) and .axis.endUs == (.inputs | map(.lastUs) | max)' \
  "$WORK/out" >/dev/null || fail "three inputs: $(jq -c '.axis' "$WORK/out")"
cp "$WORK/out" "$WORK/three.json"
expect_status 0 "$ZRSP" report -o "$WORK/three.html" "$WORK/pause.bin" "$SAMPLES_DIR/format5_cif_bf2_mulaw.bin" "$WORK/lost.bin"
[[ $(grep -o '<g class="lane"' "$WORK/three.html" | wc -l) == 3 ]] || fail "three inputs: not three lanes"
for key in videoFrames audioFrames lostBlocks gaps; do
  want=$(jq -r --arg k "$key" '.inputs | map(.counts[$k]) | join(" ")' "$WORK/three.json")
  got=$(grep -o "data-key=\"$key\" data-value=\"[0-9]*\"" "$WORK/three.html" | grep -o '[0-9]*"$' | tr -d '"' | tr '\n' ' ')
  [[ "$got" == "$want " ]] || fail "table $key: '$got', data '$want'"
done
# Mixed clocks (format 4 has none): stream time for all; with --start the
# format 4 recording gets a wall clock, and both are drawn on UTC.
expect_status 0 "$ZRSP" report --json "$SAMPLES_DIR/format4_d1_mulaw.bin" "$WORK/pause.bin"
jq -e '.axis.clock == "stream" and (.inputs | map(.firstUs) == [0, 0])' "$WORK/out" >/dev/null || fail "mixed clocks"
expect_status 0 "$ZRSP" report --json --start 2024-03-01T09:00:00Z "$SAMPLES_DIR/format4_d1_mulaw.bin" "$WORK/pause.bin"
jq -e --argjson t "$(($(date -u -d 2024-03-01T09:00:00Z +%s) * 1000000))" '.axis.clock == "utc" and
  (.inputs | map(.clock) == ["caller", "recorder"]) and .inputs[0].firstUs == $t and .inputs[0].first == "2024-03-01 09:00:00 UTC" and
  .inputs[1].gaps[0].toUs == '"$resumes" "$WORK/out" >/dev/null || fail "--start: $(jq -c '[.axis, .inputs[].first]' "$WORK/out")"

# Self-contained: no script, no event handler, no URL but the SVG namespace
# and the pictures' data URIs, and a policy that refuses anything else.
for f in "$WORK/pause.html" "$WORK/three.html"; do
  page=$(sed -E 's#href="data:image/jpeg;base64,[A-Za-z0-9+/]*=*"#href="DATA"#g' "$f")
  if grep -qiE '<script|<link|<img|<iframe|<object|@import| on[a-z]+=' <<<"$page"; then fail "$f: script or external element"; fi
  others=$(grep -oiE '(https?:|//)[^" )]*|url\([^#][^)]*\)|data:[^"]+' <<<"$page" | grep -v '^http://www.w3.org/2000/svg$' || true)
  [[ -z $others ]] || fail "$f: references $others"
  expect_grep "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\">" "$f"
done

# Pictures of key frames: JPEGs in the page that decode, at the width asked
# for, one at each segment's start and one before the gap; a key frame that
# does not decode is a marked placeholder, not a broken picture.
pictures() {  # pictures PAGE DIR: the page's JPEGs as files DIR/1.jpg, ...
  mkdir -p "$2"
  grep -oE 'href="data:image/jpeg;base64,[A-Za-z0-9+/]*=*"' "$1" | sed -E 's/^href="data:image\/jpeg;base64,//; s/"$//' |
    awk -v dir="$2" '{ print > (dir "/" NR ".b64") }'
  local b
  for b in "$2"/*.b64; do [[ -e $b ]] && base64 -d "$b" >"${b%.b64}.jpg" && rm "$b"; done
}
pictures "$WORK/pause.html" "$WORK/pause-pictures"
n=$(ls "$WORK/pause-pictures" | wc -l)
[[ $n == $(grep -o '<a class="thumb"' "$WORK/pause.html" | wc -l) && $n -ge 4 ]] || fail "pause: $n pictures"
for jpg in "$WORK/pause-pictures/1.jpg" "$WORK/pause-pictures/$n.jpg" "$WORK/pause-pictures/$(((n + 1) / 2)).jpg"; do
  got=$(ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$jpg")
  [[ $got == mjpeg,160,1[0-9][0-9],1 ]] || fail "$jpg: ffprobe reads '$got'"
done
[[ $(grep -o 'data-reason="segmentStart"' "$WORK/pause.html" | wc -l) == 2 ]] || fail "pause: not a picture at each segment's start"
[[ $(grep -o 'data-reason="beforeGap"' "$WORK/pause.html" | wc -l) == 1 ]] || fail "pause: no picture before the gap"
expect_grep "<a class=\"thumb\" href=\"#pic-1-[0-9]+\" data-time-us=\"$resumes\"" "$WORK/pause.html"
expect_status 0 "$ZRSP" report --thumbs 320 "$SAMPLES_DIR/format4_d1_mulaw.bin" -o "$WORK/wide.html"
pictures "$WORK/wide.html" "$WORK/wide-pictures"
got=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$WORK/wide-pictures/1.jpg")
[[ $got == mjpeg,320,2[0-9][0-9] ]] || fail "--thumbs 320: ffprobe reads '$got'"
expect_status 0 "$ZRSP" report "$WORK/badkey.bin" -o "$WORK/badkey.html"
[[ $(grep -o 'class="thumb-missing"' "$WORK/badkey.html" | wc -l) == 1 ]] || fail "badkey: not one placeholder"
expect_grep "<g class=\"thumb-missing\" data-time-us=\"[0-9]+\" data-reason=\"[a-zA-Z]+\" data-offset=\"$BADKEY_OFFSET\">" "$WORK/badkey.html"
[[ $(grep -o '<a class="thumb"' "$WORK/badkey.html" | wc -l) -ge 1 ]] || fail "badkey: the other key frames have no picture"
if grep -q "href=\"#pic-1-[0-9]*\" data-time-us=\"[0-9]*\" data-reason=\"[a-zA-Z]*\" data-offset=\"$BADKEY_OFFSET\"" "$WORK/badkey.html"; then
  fail "badkey: the key frame that does not decode has a picture"
fi
expect_status 0 "$ZRSP" report --no-thumbs "$WORK/pause.bin" -o "$WORK/nothumbs.html"
if grep -qE '<image|data:image|class="thumb|img-src' "$WORK/nothumbs.html"; then fail "--no-thumbs: pictures on the page"; fi
expect_grep "content=\"default-src 'none'; style-src 'unsafe-inline'\">" "$WORK/nothumbs.html"
"$ZRSP" report -o - - <"$WORK/pause.bin" >"$WORK/stdin.html" || fail "report of stdin"
expect_grep 'none from standard input' "$WORK/stdin.html"
if grep -q '<image' "$WORK/stdin.html"; then fail "pictures from stdin"; fi

# Names from the command line are text, in the page and in the data.
odd=$WORK/'<b>x&y"'"'"'.bin'
cp "$SAMPLES_DIR/format4_d1_mulaw.bin" "$odd"
expect_status 0 "$ZRSP" report "$odd" -o "$WORK/odd.html"
if grep -qF '<b>x' "$WORK/odd.html"; then fail "a name went into the page unescaped"; fi
expect_grep '&lt;b&gt;x&amp;y&quot;&#39;\.bin' "$WORK/odd.html"
expect_status 0 "$ZRSP" report --json "$odd"
[[ $(jq -r '.inputs[0].name' "$WORK/out") == "$odd" ]] || fail "a name did not survive the JSON"
bad=$WORK/$'bad\xff\x01name.bin'
cp "$SAMPLES_DIR/format4_d1_mulaw.bin" "$bad"
expect_status 0 "$ZRSP" report --json "$bad"
jq -e '.inputs[0].name | endswith("bad\ufffd\u0001name.bin")' "$WORK/out" >/dev/null || fail "a name that is not UTF-8 made bad JSON"

# A recording cut inside a frame: the page says how much of the frame it holds.
head -c 30000 "$SAMPLES_DIR/format4_d1_mulaw.bin" >"$WORK/cut.bin"
expect_status 0 "$ZRSP" report -o "$WORK/cut.html" "$WORK/cut.bin"
grep -q '<th[^>]*>truncated</th><td>the last frame holds [0-9,]* bytes of [0-9,]*</td>' "$WORK/cut.html" ||
  fail "the report of a cut recording does not say so"
expect_status 0 "$ZRSP" report -o "$WORK/whole.html" "$SAMPLES_DIR/format4_d1_mulaw.bin"
! grep -q '>truncated</th>' "$WORK/whole.html" || fail "the report of a whole recording says it is cut"

# Evidence on paper: each input's SHA-256, and its segments, gaps and losses
# as printed tables (not only as hover titles).
expect_status 0 "$ZRSP" report -o "$WORK/pause.html" "$WORK/pause.bin" "$WORK/lost.bin"
for f in pause lost; do
  sum=$(sha256sum "$WORK/$f.bin" | cut -d' ' -f1)
  grep -q "<code>$sum</code>" "$WORK/pause.html" || fail "the report does not give the SHA-256 of $f.bin"
done
"$ZRSP" report --json "$WORK/pause.bin" >"$WORK/pause.json" || fail "report --json pause.bin"
jq -e --arg sum "$(sha256sum "$WORK/pause.bin" | cut -d' ' -f1)" '.inputs[0].sha256 == $sum' "$WORK/pause.json" >/dev/null ||
  fail "report --json: sha256"
grep -q '<th[^>]*>audio drift</th><td>[0-9.]* [a-z]* beyond what its place in the stream tells' "$WORK/pause.html" ||
  fail "the report does not tell the audio's drift"

# A gap's length is the layer's one figure: the report's is info's.
"$ZRSP" info --json "$WORK/pause.bin" >"$WORK/pause-info.json" || fail "info --json pause.bin"
jq -e --slurpfile info "$WORK/pause-info.json" '
  [.inputs[0].gaps[].jumpUs] == [$info[0].segments[1:][] | .gapBefore * 1000000 | round] and (.inputs[0].gaps | length) > 0' \
  "$WORK/pause.json" >/dev/null || fail "the report's gaps are not info's"
segments=$(jq '.inputs[0].segments | length' "$WORK/pause.json")
tables=$(sed -n '/<h2>Segments, gaps and losses/,/<\/section>/p' "$WORK/pause.html")
[[ $(grep -c '<caption>Segments</caption>' <<<"$tables") == 2 ]] || fail "a segments table for each input"
[[ $(grep -c '<caption>Gaps</caption>' <<<"$tables") -ge 1 ]] || fail "the pause's gap as a table"
grep -q '<caption>Losses and repairs</caption>' <<<"$tables" || fail "the lost blocks as a table"
rows=$(sed -n '/<caption>Segments<\/caption>/,/<\/table>/p' <<<"$tables" | awk '/<\/table>/{exit} /<tr><td>/' | wc -l)
[[ $rows == "$segments" ]] || fail "the first segments table has $rows rows for $segments segments"

# Options and errors.
expect_status 0 "$ZRSP" report --help
expect_grep '^usage: zrsp report' "$WORK/out"
expect_status 0 "$ZRSP" report --json --bucket 2 "$WORK/pause.bin"
jq -e '.axis.bucketUs == 2000000' "$WORK/out" >/dev/null || fail "--bucket 2"
expect_status 0 "$ZRSP" report -o - "$SAMPLES_DIR/format1_cif_mulaw.bin"
expect_grep '^<!DOCTYPE html>' "$WORK/out"
"$ZRSP" report --json - <"$SAMPLES_DIR/format3_xvid_s16le.bin" >"$WORK/out" || fail "report from stdin"
jq -e '.inputs[0].name == "standard input" and .inputs[0].counts.videoFrames == 131' "$WORK/out" >/dev/null || fail "report from stdin"
for args in "" "$WORK/pause.bin" "--bucket 0 --json $WORK/pause.bin" "--bucket x --json $WORK/pause.bin" \
  "--start yesterday --json $WORK/pause.bin" "--thumbs 8 -o $WORK/x.html $WORK/pause.bin" \
  "--thumbs x -o $WORK/x.html $WORK/pause.bin" "--thumbs 100 --no-thumbs -o $WORK/x.html $WORK/pause.bin" \
  "--bogus -o $WORK/x.html $WORK/pause.bin" "-o $WORK/x.html - -"; do
  expect_status 2 "$ZRSP" report $args
  expect_one_line_error
done
: >"$WORK/empty"
expect_status 3 "$ZRSP" report -o "$WORK/x.html" "$WORK/pause.bin" "$WORK/missing"
expect_one_line_error
expect_status 4 "$ZRSP" report -o "$WORK/x.html" "$WORK/empty"
[[ ! -e $WORK/x.html ]] || fail "a failed report left its output"
expect_status 5 "$ZRSP" report -o /dev/full "$WORK/pause.bin"
expect_one_line_error

finish
