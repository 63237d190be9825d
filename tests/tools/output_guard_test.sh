#!/usr/bin/env bash
# No command writes over what it reads, or one output over another: every
# command that writes, through every way of naming an input as its output.
# A refusal is status 2 and one line, and leaves the input and the folder as
# they were. Each command is first run with a good output, so that a refusal
# cannot come from a command line wrong in some other way.
# Usage: output_guard_test.sh ZRSP DATA_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
es=$DATA/d1_bitexact.m4v
mulaw=$DATA/audio_sine440_mulaw.raw
"$ZRSP" pack --format 4 --video "$es" --audio "$mulaw" --audio-encoding 7 --audio-rate-code 2 "$WORK/rec.bin" ||
  fail "pack the recording"
# A recording with a clock for the archive commands, and their catalogue.
"$ZRSP" pack --format 5 --video "$es" --audio "$mulaw" --audio-encoding 7 --audio-rate-code 2 "$WORK/clock.bin" ||
  fail "pack the recording with a clock"
archive=false
"$ZRSP" index "$WORK/clock.bin" -o "$WORK/archive.db" >/dev/null 2>&1 && archive=true

# Each command as "WHAT-IT-READS TEMPLATE": IN is the file read, OUT the one
# written.
commands=(
  "rec extract IN --video OUT"
  "rec extract IN --audio OUT"
  "es pack --format 5 --video IN OUT"
  "raw pack --format 6 --audio IN --audio-encoding 7 --audio-rate-code 2 OUT"
  "rec report IN -o OUT"
  "rec report --json IN -o OUT"
)
if "$ZRSP" remux --help >/dev/null 2>&1; then
  commands+=("rec remux -f mkv IN OUT")
else
  echo "note: zrsp built without remux"
fi
# Commands whose only output is stdout (export writes into a folder, by
# camera, beside its summary).
printing=("rec info IN" "rec frames IN")
if $archive; then
  commands+=("rec index IN -o OUT")
  printing+=("db find IN --at 2000-01-01T00:00:01Z" "db export IN --from 2000-01-01T00:00:00Z --to 2000-01-01T00:00:02Z -o $WORK/exported")
else
  echo "note: zrsp built without the archive commands"
fi

T=$WORK/t
# A fresh folder: the input in.bin, a hard link and a symbolic link to it, a
# folder to climb out of and a link to the folder itself.
setup() {
  rm -rf "$T"
  mkdir -p "$T/sub"
  case $1 in
  rec) cp "$WORK/rec.bin" "$T/in.bin" ;;
  es) cp "$es" "$T/in.bin" ;;
  raw) cp "$mulaw" "$T/in.bin" ;;
  db) cp "$WORK/archive.db" "$T/in.bin" ;;
  esac
  rm -rf "$WORK/exported"
  mkdir "$WORK/exported"
  ln "$T/in.bin" "$T/hard.bin"
  ln -s in.bin "$T/sym.bin"
  ln -s . "$T/linkdir"
  insum=$(md5sum <"$T/in.bin")
  listing=$(ls -A "$T")
}

# run KIND TEMPLATE IN OUT [STDIN] [STDOUT-MODE STDOUT-FILE]: the command in $T.
run() {
  local kind=$1 template=$2 in=$3 out=$4 stdin=${5:-/dev/null} mode=${6:-} target=${7:-}
  local cmd=${template//IN/$in}
  cmd=${cmd//OUT/$out}
  setup "$kind"
  shown="$cmd <$stdin ${mode:+$mode $target}"
  case $mode in
  '>') (cd "$T" && exec "$ZRSP" $cmd <"$stdin" >"$target" 2>"$WORK/err") ;;
  '>>') (cd "$T" && exec "$ZRSP" $cmd <"$stdin" >>"$target" 2>"$WORK/err") ;;
  *) (cd "$T" && exec "$ZRSP" $cmd <"$stdin" >"$WORK/out" 2>"$WORK/err") ;;
  esac
  status=$?
}

# refused [input-destroyed]: status 2, one line, input and folder untouched.
refused() {
  [[ $status == 2 ]] || { fail "exit $status, expected 2: $shown ($(head -c 300 "$WORK/err"))"; return; }
  expect_one_line_error
  expect_grep 'is the input .*: refusing to write over it|is the same file as' "$WORK/err"
  # With ">" the shell itself emptied it before the tool started.
  [[ ${1:-} == emptied || $(md5sum <"$T/in.bin") == "$insum" ]] || fail "the input changed: $shown"
  # ... and the message says so, where the data would have gone to stdout.
  [[ ${1:-} != emptied ]] || expect_grep 'empty now \(a shell.s > empties the file' "$WORK/err"
  [[ $(ls -A "$T") == "$listing" ]] || fail "files appeared: $shown: $(ls -A "$T" | tr '\n' ' ')"
}

for entry in "${commands[@]}" "${printing[@]}"; do
  kind=${entry%% *}
  template=${entry#* }
  # The command as it should work.
  run "$kind" "$template" "$T/in.bin" "$T/good.out" /dev/null '>' "$WORK/good.stdout"
  [[ $status == 0 ]] || fail "exit $status: $shown ($(head -c 300 "$WORK/err"))"
  [[ $template != *OUT* || -s $T/good.out || $template == *--audio* ]] || fail "no output: $shown"
  [[ $template == *OUT* || -s $WORK/good.stdout ]] || fail "nothing on stdout: $shown"

  # Standard output opened by the shell onto the input: appended, emptied,
  # and the input read from stdin; with the data on stdout or only notes.
  for out in - "$T/new.out"; do
    [[ $template == *OUT* || $out == - ]] || continue
    run "$kind" "$template" "$T/in.bin" "$out" /dev/null '>>' "$T/in.bin" && refused
    run "$kind" "$template" "$T/in.bin" "$out" /dev/null '>>' "$T/hard.bin" && refused
    run "$kind" "$template" "$T/in.bin" "$out" /dev/null '>' "$T/sym.bin" && refused emptied
    run "$kind" "$template" - "$out" "$T/in.bin" '>>' "$T/in.bin" && refused
  done
  [[ $template == *OUT* ]] || continue

  # The input under another name.
  for out in "$T/in.bin" in.bin ./in.bin "$T/sub/../in.bin" "$T/hard.bin" "$T/sym.bin" "$T/linkdir/in.bin" \
    ../t/in.bin; do
    run "$kind" "$template" "$T/in.bin" "$out" && refused
  done
  # The input named through a link, the output by the file itself.
  run "$kind" "$template" "$T/sym.bin" "$T/in.bin" && refused
  run "$kind" "$template" "$T/linkdir/in.bin" in.bin && refused
  # The input read from stdin.
  run "$kind" "$template" - "$T/hard.bin" "$T/in.bin" && refused
done

# remux's manifest, a second output: never the input or the output under
# another name (the names as given are refused by remux itself).
if "$ZRSP" remux --help >/dev/null 2>&1; then
  manifest="remux -f mkv IN $T/made.mkv --manifest OUT"
  run rec "$manifest" "$T/in.bin" "$T/made.json"
  [[ $status == 0 && -s $T/made.json ]] || fail "exit $status, no manifest: $shown ($(head -c 300 "$WORK/err"))"
  for out in in.bin ./in.bin "$T/sub/../in.bin" "$T/hard.bin" "$T/sym.bin" "$T/linkdir/in.bin" ./made.mkv \
    "$T/linkdir/made.mkv"; do
    run rec "$manifest" "$T/in.bin" "$out" && refused
  done
fi

# Two outputs that are one file: new names, an existing one under two names,
# both stdout, and stdout opened onto the other.
two="extract IN --video OUT --audio SECOND"
for pair in "v.out v.out" "v.out sub/../v.out" "$T/v.out ./linkdir/v.out" "hard.bin sym.bin" "- -"; do
  run rec "${two//SECOND/${pair#* }}" "$T/in.bin" "${pair%% *}" && refused
done
setup rec
: >"$T/a.out"
listing=$(ls -A "$T")
(cd "$T" && exec "$ZRSP" extract in.bin --video - --audio a.out >"$T/a.out" 2>"$WORK/err")
status=$? shown="extract in.bin --video - --audio a.out >a.out"
refused
finish
