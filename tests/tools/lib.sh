# Helpers for the command tests: run the built tool, check statuses and
# outputs, report every failed check and fail at the end.
# Usage: source lib.sh ZRSP DATA_DIR
set -u
ZRSP=$1
DATA=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zrsp-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

# expect_status N CMD...: runs CMD, keeps stdout/stderr in $WORK/out, $WORK/err.
expect_status() {
  local want=$1
  shift
  "$@" >"$WORK/out" 2>"$WORK/err"
  local got=$?
  [[ $got == "$want" ]] || fail "exit $got, expected $want: $* ($(head -c 300 "$WORK/err"))"
}

# The error output is a single line starting "zrsp: ".
expect_one_line_error() {
  local lines
  lines=$(wc -l <"$WORK/err")
  [[ $lines == 1 ]] && grep -q '^zrsp: ' "$WORK/err" || fail "error is not one line: $(cat "$WORK/err")"
}

expect_grep() {  # expect_grep PATTERN FILE
  grep -qE -- "$1" "$2" || fail "no '$1' in $2: $(head -c 600 "$2")"
}

# Byte offset of the first video object start code: where the frames begin.
first_frame_offset() {
  grep -obUaP '\x00\x00\x01\x00' "$1" | head -1 | cut -d: -f1
}

# True when the stream's first header group lies beyond the splitter's reach:
# formats 1 and 5 look at most 44 bytes back from a VOP for its video object
# start code (libxvid puts 50 bytes of headers between them), so they find no
# key frame and mark every frame as cut before a header group.
header_group_out_of_reach() {
  local vo vop
  vo=$(first_frame_offset "$1")
  vop=$(LC_ALL=C grep -obUaP '\x00\x00\x01\xb6' "$1" | head -1 | cut -d: -f1)
  [[ -n $vo && -n $vop ]] && ((vop - vo > 44))
}

# width,height,packets,frames as ffprobe reads an elementary stream.
probe() {
  ffprobe -v error -count_packets -count_frames \
    -show_entries stream=width,height,nb_read_packets,nb_read_frames -of csv=p=0 -f m4v "$1"
}

finish() {
  if ((FAILURES)); then
    echo "$FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

SAMPLES=(cif_bitexact cif_userdata d1_bitexact cif_bf2_userdata xvid_cif_bf2)
