#!/usr/bin/env bash
# zrsp.exe under Wine against the Linux build of the same sources: the
# streams it packs and extracts, what info, frames and report print, stdin
# and stdout as bytes, exit statuses and messages, and outputs that are
# replaced whole or not at all. Each run starts a Windows process under
# emulation, so the cases are few; tests/tools holds the full command tests.
# Usage: tool_test.sh WINE ZRSP_EXE DATA_DIR NATIVE_ZRSP
wine=$1
exe=$2
native=$4
source "$(dirname "$0")/../tools/lib.sh" "$exe" "$3"
if [[ ! -x $native ]]; then
  echo "FAIL: no Linux zrsp to compare with ('$native'; scripts/test-windows.sh builds one)" >&2
  exit 1
fi
ZRSP=$WORK/zrsp.exe.sh
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine" "$exe" >"$ZRSP"
chmod +x "$ZRSP"
es=$DATA/d1_bitexact.m4v
mulaw=$DATA/audio_sine440_mulaw.raw

# Runs a command with both builds; stdout, stderr and the exit status must be
# the same. Leaves zrsp.exe's outputs in $WORK/out and $WORK/err.
same_as_linux() {
  "$native" "$@" >"$WORK/linux.out" 2>"$WORK/linux.err"
  local want=$?
  "$ZRSP" "$@" >"$WORK/out" 2>"$WORK/err"
  local got=$?
  [[ $got == "$want" ]] || fail "zrsp.exe $*: exit $got, the Linux build $want ($(head -c 300 "$WORK/err"))"
  cmp -s "$WORK/linux.out" "$WORK/out" ||
    fail "zrsp.exe $*: stdout differs: $(diff "$WORK/linux.out" "$WORK/out" | head -n 6 | cat -A)"
  cmp -s "$WORK/linux.err" "$WORK/err" ||
    fail "zrsp.exe $*: stderr differs: $(diff "$WORK/linux.err" "$WORK/err" | head -n 6 | cat -A)"
}

# Every format packed to the same bytes; info and frames print the same.
for f in 1 3 4 5 6; do
  args=(pack --format $f --video "$es" --audio "$mulaw" --audio-encoding 7 --audio-rate-code 2
    --start 2021-06-01T12:00:00Z)
  expect_status 0 "$ZRSP" "${args[@]}" "$WORK/w$f.bin"
  "$native" "${args[@]}" "$WORK/s$f.bin" || fail "pack --format $f with the Linux build"
  cmp -s "$WORK/w$f.bin" "$WORK/s$f.bin" || fail "pack --format $f: zrsp.exe wrote other bytes"
  same_as_linux info "$WORK/s$f.bin"
done
expect_grep '^format: +6 ' "$WORK/out"
same_as_linux info --json "$WORK/s1.bin" "$WORK/s5.bin"
same_as_linux frames --csv "$WORK/s3.bin"
# The report's page: times, rates and drawing coordinates in floating point.
# With the key frames' pictures, decoded and written as JPEG by FFmpeg's DLLs.
same_as_linux report -o - "$WORK/s4.bin" "$WORK/s5.bin"
expect_grep 'href="data:image/jpeg;base64,' "$WORK/out"

# extract to files and to stdout, from a file and from stdin.
expect_status 0 "$ZRSP" extract "$WORK/s5.bin" --video "$WORK/v.m4v" --audio "$WORK/a.raw"
"$native" extract "$WORK/s5.bin" --video "$WORK/lv.m4v" --audio "$WORK/la.raw" >/dev/null
cmp -s "$WORK/v.m4v" "$WORK/lv.m4v" || fail "extract: the video differs"
cmp -s "$mulaw" "$WORK/a.raw" || fail "extract: the audio differs"
"$ZRSP" extract - --video - <"$WORK/s4.bin" >"$WORK/piped.m4v" 2>"$WORK/err" || fail "extract - --video -"
"$native" extract "$WORK/s4.bin" --video "$WORK/lv.m4v" >/dev/null
cmp -s "$WORK/piped.m4v" "$WORK/lv.m4v" || fail "extract from stdin to stdout: bytes changed on the way"
"$ZRSP" info - <"$WORK/s5.bin" >"$WORK/out" || fail "info -"
expect_grep '^file: +standard input$' "$WORK/out"
expect_grep '^video frames: +75 ' "$WORK/out"
"$ZRSP" pack --format 1 --video - - <"$es" >"$WORK/piped.m4v" || fail "pack from stdin to stdout"
cmp -s "$es" "$WORK/piped.m4v" || fail "pack from stdin to stdout: bytes changed on the way"

# Errors: the same statuses and messages.
: >"$WORK/empty"
same_as_linux bogus
same_as_linux info "$WORK/missing"
same_as_linux info "$WORK"
same_as_linux info "$WORK/empty"
same_as_linux pack --format 4 --video "$es" "$WORK/nodir/x.bin"
expect_one_line_error
# A reader that stops early: a quiet end with the status a Linux shell shows.
"$ZRSP" extract "$WORK/s4.bin" --video - 2>"$WORK/err" | head -c 100 >/dev/null
status=${PIPESTATUS[0]}
[[ $status == 141 ]] || fail "a closed pipe: exit $status, expected 141: $(cat "$WORK/err")"
[[ ! -s $WORK/err ]] || fail "a closed pipe is reported: $(cat "$WORK/err")"
# remux is there, with the Linux build's usage errors (remux_against_native_test.py
# compares what it writes); no hint names a Linux package.
same_as_linux remux "$WORK/s4.bin"
same_as_linux remux "$WORK/s4.bin" "$WORK/r.avi"
same_as_linux remux -f flv "$WORK/s4.bin" "$WORK/r.mkv"
expect_status 0 "$ZRSP" remux "$WORK/s4.bin" "$WORK/r.mkv"
! grep -q 'libavformat\|apt-get\|-dev\b' "$WORK/err" "$WORK/out" || fail "zrsp.exe remux names a Linux package"
# The archive commands need SQLite, which the Windows build has not: they say
# so without naming a Linux package, and the help says it beside them.
for command in index find export; do
  expect_status 1 "$ZRSP" $command "$WORK/s4.bin"
  expect_grep "^zrsp: $command is not in zrsp.exe: the Windows build is made without SQLite\$" "$WORK/err"
done
# A catalogue given to report is recognised as one, and refused as such.
printf 'SQLite format 3\0%0100d' 0 >"$WORK/catalogue.db"
expect_status 1 "$ZRSP" report "$WORK/catalogue.db" -o "$WORK/catalogue.html"
expect_grep '^zrsp: a catalogue cannot be drawn: zrsp was built without SQLite$' "$WORK/err"

# Names outside ASCII, UTF-8 on the command line: written, read, printed as
# the Linux build prints them, and a catalogue still told by its first bytes.
named=$WORK/$(printf 'r\xc3\xa9cording-\xe6\x97\xa5')
expect_status 0 "$ZRSP" pack --format 1 --video "$es" "$named.m4v"
cmp -s "$es" "$named.m4v" || fail "pack to a name outside ASCII: other bytes, or none"
cp "$WORK/s4.bin" "$named.bin"
same_as_linux info "$named.bin"
cp "$WORK/catalogue.db" "$named.db"
expect_status 1 "$ZRSP" report "$named.db" -o "$WORK/catalogue.html"
expect_grep '^zrsp: a catalogue cannot be drawn: zrsp was built without SQLite$' "$WORK/err"
expect_status 0 "$ZRSP" --help
expect_grep '^  index, find, export +\(not in zrsp.exe' "$WORK/out"
! grep -q 'install \|-dev\b\|apt-get' "$WORK/out" || fail "zrsp.exe --help names a Linux package"

# Outputs: an existing one survives a failed run and is replaced whole by a
# good one; an input is not overwritten under another spelling, and names
# that differ in letter case only are one file.
echo keep >"$WORK/keep.m4v"
head -c 20000 "$mulaw" >"$WORK/noise"
expect_status 4 "$ZRSP" extract "$WORK/noise" --video "$WORK/keep.m4v"
[[ $(cat "$WORK/keep.m4v") == keep ]] || fail "a failed extract touched an existing output"
expect_status 0 "$ZRSP" extract "$WORK/s4.bin" --video "$WORK/keep.m4v"
cmp -s "$WORK/keep.m4v" "$WORK/lv.m4v" || fail "extract over an existing file"
for args in "extract $WORK/s4.bin --video $WORK/S4.BIN" "report $WORK/s4.bin -o $WORK/S4.bin" \
  "pack --format 4 --video $WORK/keep.m4v $WORK/KEEP.M4V"; do
  expect_status 2 "$ZRSP" $args
  expect_grep 'is the input' "$WORK/err"
done
# Standard output appended by cmd.exe onto the input, named in other letter
# case. (A Unix shell's redirection reaches a Windows program under Wine as a
# handle that tells no file identity; cmd.exe opens a Windows one.)
cp "$WORK/s4.bin" "$WORK/guard.bin"
sum=$(md5sum <"$WORK/guard.bin")
winexe=$(winepath -w "$exe" 2>/dev/null)
winguard=$(winepath -w "$WORK/guard.bin" 2>/dev/null)
# (cmd.exe takes no quotes here; the build's paths have no spaces.)
"$wine" cmd /c "$winexe report $winguard -o - >> ${winguard^^}" >"$WORK/out" 2>"$WORK/err"
[[ $? == 2 ]] || fail "report -o - >> its input was not refused: $(cat "$WORK/err" "$WORK/out")"
grep -q 'standard output is the input' "$WORK/err" "$WORK/out" || fail "no refusal for >> input: $(cat "$WORK/err")"
[[ $(md5sum <"$WORK/guard.bin") == "$sum" ]] || fail "report -o - >> its input changed it"
expect_status 2 "$ZRSP" extract "$WORK/s4.bin" --video "$WORK/new.m4v" --audio "$WORK/NEW.m4v"
expect_grep 'is the same file as --video' "$WORK/err"

# Ctrl-C, which reaches the process as a console event under Wine as under
# Windows: the temporary output goes, the status is 130.
mkfifo "$WORK/slow"
"$ZRSP" extract - --video "$WORK/cut.m4v" <"$WORK/slow" 2>"$WORK/err" &
pid=$!
exec 3>"$WORK/slow"
head -c 100000 "$WORK/s4.bin" >&3
for _ in $(seq 100); do
  [[ -n $(cd "$WORK" && ls -A | grep '^\.zrsp-') ]] && break
  sleep 0.1
done
kill -INT "$pid"
wait "$pid"
status=$?
exec 3>&-
[[ $status == 130 ]] || fail "Ctrl-C: exit $status, expected 130 ($(cat "$WORK/err"))"
[[ ! -e $WORK/cut.m4v ]] || fail "Ctrl-C left an output"
left=$(cd "$WORK" && ls -A | grep '^\.zrsp-' || true)
[[ -z $left ]] || fail "temporary files left behind: $left"
finish
