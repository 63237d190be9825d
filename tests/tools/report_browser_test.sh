#!/usr/bin/env bash
# zrsp report in a real browser: headless Chromium loads each page with the
# network refused and keeps a screenshot of it (ARTIFACTS_DIR, for people to
# look at; nothing compares pixels). The page must ask for nothing outside
# itself (Chromium's network log and the page's policy), throw no script
# error (it has no script at all), and the browser's DOM must hold the drawn
# elements: the timeline, one lane per input, one mark per gap, the marks and
# buckets of the data, the table.
# Usage: report_browser_test.sh ZRSP DATA_DIR SAMPLES_DIR ARTIFACTS_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
source "$(dirname "$0")/report_streams.sh"
SAMPLES_DIR=$3
ARTIFACTS=$4
BROWSER=$(command -v chromium || true)
[[ -n $BROWSER ]] || { echo "FAIL: chromium is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
mkdir -p "$ARTIFACTS" || exit 1
make_report_streams "$SAMPLES_DIR"

# Every request goes to a closed port and every name resolves to nothing;
# background services of the browser are off. As root the sandbox cannot run.
browser() {  # browser NETLOG ARGS...
  local netlog=$1
  shift
  "$BROWSER" --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run --disable-sync \
    --disable-background-networking --disable-component-update --disable-default-apps --disable-extensions \
    --proxy-server=127.0.0.1:9 "--host-resolver-rules=MAP * ~NOTFOUND" \
    --user-data-dir="$WORK/profile" --enable-logging=stderr --v=0 --log-net-log="$netlog" "$@"
}

# What the page asked for beyond its own file, and what its console said
# (a script error, or a load the page's policy refused).
page_problems() {  # page_problems NETLOG STDERR
  jq -r '.events[] | .params? // {} | select((.network_isolation_key? // "") | test("file://")) | .url? // empty |
         select(startswith("file://") | not) | "requested \(.)"' "$1" 2>/dev/null | sort -u
  [[ -s $1 ]] || echo "no network log"
  grep -E 'CONSOLE' "$2" | grep -Ei 'error|uncaught|refused|failed' | sed 's/^.*CONSOLE[^"]*//' || true
}

# The harness itself: it sees a page that fetches and throws.
cat >"$WORK/bad.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"><title>bad</title></head><body>
<img src="http://example.com/a.png"><script>throw new Error("boom");</script></body></html>
HTML
browser "$WORK/bad.netlog" --dump-dom "file://$WORK/bad.html" >/dev/null 2>"$WORK/bad.err"
problems=$(page_problems "$WORK/bad.netlog" "$WORK/bad.err")
grep -q 'requested http://example.com/a.png' <<<"$problems" || fail "the harness missed a request: $problems"
grep -q 'Uncaught Error: boom' <<<"$problems" || fail "the harness missed a script error: $problems"
# ... and one whose policy refuses a style sheet from outside.
sed 's|<head>|<head><meta http-equiv="Content-Security-Policy" content="default-src '"'none'"'"><link rel="stylesheet" href="https://example.org/a.css">|' \
  "$WORK/bad.html" >"$WORK/refused.html"
browser "$WORK/refused.netlog" --dump-dom "file://$WORK/refused.html" >/dev/null 2>"$WORK/refused.err"
grep -qi 'refused' <<<"$(page_problems "$WORK/refused.netlog" "$WORK/refused.err")" || fail "the harness missed a refused load"

check_page() {  # check_page NAME INPUT...
  local name=$1
  shift
  local page=$WORK/$name.html json=$WORK/$name.json dom=$WORK/$name.dom
  "$ZRSP" report "$@" -o "$page" || { fail "$name: report"; return; }
  "$ZRSP" report --json "$@" -o "$json" || { fail "$name: report --json"; return; }
  if grep -qi '<script' "$page"; then fail "$name: the page has a script"; fi
  browser "$WORK/$name.netlog" --dump-dom "file://$page" >"$dom" 2>"$WORK/$name.err" || fail "$name: chromium failed"
  local problems
  problems=$(page_problems "$WORK/$name.netlog" "$WORK/$name.err")
  [[ -z $problems ]] || fail "$name: $problems"
  # The browser's DOM, as it parsed the page: element counts against the data.
  count() { grep -oE "$1" "$dom" | wc -l; }
  local lanes gaps marks buckets
  lanes=$(jq '.inputs | length' "$json")
  gaps=$(jq '[.inputs[].gaps[]] | length' "$json")
  marks=$(jq '[.inputs[].marks[]] | length' "$json")
  buckets=$(jq '[.inputs[].buckets[]] | length' "$json")
  [[ $(count '<svg class="timeline"') == 1 ]] || fail "$name: no timeline in the DOM"
  [[ $(count '<table class="summary"') == 1 ]] || fail "$name: no table in the DOM"
  [[ $(count '<th scope="col" class="name">') == "$lanes" ]] || fail "$name: not $lanes columns in the table"
  [[ $(count '<g class="lane"') == "$lanes" ]] || fail "$name: not $lanes lanes"
  [[ $(count '<rect class="gap-mark"') == "$gaps" ]] || fail "$name: $(count '<rect class="gap-mark"') gap marks, $gaps gaps"
  [[ $(count '<g class="mark ') == "$marks" ]] || fail "$name: $(count '<g class="mark ') marks, $marks in the data"
  [[ $(count '<rect class="bucket"') == "$buckets" ]] || fail "$name: $(count '<rect class="bucket"') buckets, $buckets in the data"
  [[ $(count '<rect class="segment"') == $(jq '[.inputs[].segments[]] | length' "$json") ]] || fail "$name: segments"
  [[ $(count '<script') == 0 ]] || fail "$name: a script in the DOM"
  # Pictures of key frames: every one the page holds is in the DOM with its
  # larger view, which shows the same <image> again.
  local images
  images=$(grep -oE '<image id="img-pic-[0-9]+-[0-9]+"' "$page" | wc -l)
  [[ $(count '<image id="img-pic-[0-9]+-[0-9]+"[^>]* href="data:image/jpeg;base64,') == "$images" ]] ||
    fail "$name: $(count '<image id="img-pic-') pictures in the DOM, $images on the page"
  [[ $(count '<div class="enlarged" id="pic-[0-9]+-[0-9]+"') == "$images" ]] || fail "$name: not a larger view of each picture"
  [[ $(count '<use href="#img-pic-[0-9]+-[0-9]+"') == "$images" ]] || fail "$name: the larger views do not use the pictures"
  # Every gap at its time, as the data has it.
  local want got
  want=$(jq -r '[.inputs[].gaps[] | "\(.fromUs)-\(.toUs)"] | join(" ")' "$json")
  got=$(grep -oE 'class="gap-mark"[^>]*data-from-us="-?[0-9]+" data-to-us="-?[0-9]+"' "$dom" |
    sed -E 's/.*data-from-us="(-?[0-9]+)" data-to-us="(-?[0-9]+)"/\1-\2/' | paste -sd' ')
  [[ "$got" == "$want" ]] || fail "$name: gaps at '$got', data '$want'"
  # A picture of the page, tall enough for the timeline and the table.
  local height=$((1000 + 240 * lanes))
  browser "$WORK/$name.shot.netlog" --window-size=1280,$height --screenshot="$ARTIFACTS/$name.png" "file://$page" \
    >/dev/null 2>"$WORK/$name.shot.err"
  [[ -s $ARTIFACTS/$name.png ]] || fail "$name: no screenshot"
  problems=$(page_problems "$WORK/$name.shot.netlog" "$WORK/$name.shot.err")
  [[ -z $problems ]] || fail "$name (screenshot): $problems"
}

for f in "$SAMPLES_DIR"/*.bin; do
  check_page "$(basename "$f" .bin)" "$f"
done
check_page pause "$WORK/pause.bin"
check_page damaged "$WORK/damaged.bin"
check_page lost "$WORK/lost.bin"
check_page dropped "$WORK/dropped.bin"
check_page several "$WORK/pause.bin" "$SAMPLES_DIR/format5_cif_bf2_mulaw.bin" "$WORK/lost.bin"
[[ $(grep -oE '<rect class="gap-mark"' "$WORK/pause.dom" | wc -l) == 1 ]] || fail "pause: not one gap mark"
# A picture shown larger: the link's target, as a click makes it.
[[ $(grep -o '<a class="thumb"' "$WORK/pause.html" | wc -l) -ge 4 ]] || fail "pause: no pictures"
browser "$WORK/enlarged.netlog" --window-size=1280,900 --screenshot="$ARTIFACTS/pause-enlarged.png" \
  "file://$WORK/pause.html#pic-1-2" >/dev/null 2>"$WORK/enlarged.err"
[[ -s $ARTIFACTS/pause-enlarged.png ]] || fail "no screenshot of a picture shown larger"
problems=$(page_problems "$WORK/enlarged.netlog" "$WORK/enlarged.err")
[[ -z $problems ]] || fail "pause (a picture shown larger): $problems"
check_page badkey "$WORK/badkey.bin"
# The dark theme, and the page as printed.
browser "$WORK/dark.netlog" --force-dark-mode --window-size=1280,1240 --screenshot="$ARTIFACTS/pause-dark.png" \
  "file://$WORK/pause.html" >/dev/null 2>"$WORK/dark.err"
[[ -s $ARTIFACTS/pause-dark.png ]] || fail "no dark screenshot"
browser "$WORK/print.netlog" --no-pdf-header-footer --print-to-pdf="$ARTIFACTS/several.pdf" \
  "file://$WORK/several.html" >/dev/null 2>"$WORK/print.err"
[[ $(head -c 5 "$ARTIFACTS/several.pdf" 2>/dev/null) == '%PDF-' ]] || fail "the page does not print"
echo "screenshots in $ARTIFACTS"
finish
