#!/usr/bin/env bash
# zrsp pack reads its inputs as it writes: packing 64 MiB of video takes no
# more memory than packing a small stream does, in every format, from a
# file and from a pipe (format 5 holds a pipe in a temporary file, not in
# memory). Peak memory is the kernel's count for the process (ru_maxrss).
# Usage: pack_memory_test.sh ZRSP DATA_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
es=$DATA/d1_2mbit.m4v
big=$WORK/big.m4v
for _ in $(seq 104); do cat "$es"; done >"$big"
for _ in $(seq 104); do cat "$DATA/audio_sine440_mulaw.raw"; done >"$WORK/big.raw"

# peak_kib STDIN ARGS...: zrsp's peak resident memory in KiB, its output
# thrown away; fails the check when zrsp fails.
peak_kib() {
  local stdin=$1
  shift
  /usr/bin/python3 - "$stdin" "$ZRSP" "$@" <<'PY'
import resource, subprocess, sys
stdin, command = sys.argv[1], sys.argv[2:]
with open(stdin, "rb") as source:
    status = subprocess.run(command, stdin=source, stdout=subprocess.DEVNULL).returncode
if status != 0:
    sys.exit(f"exit {status}: {' '.join(command)}")
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}

audio=(--audio-encoding 7 --audio-rate-code 2)
for format in 1 3 4 5 6; do
  small=$(peak_kib /dev/null pack --format $format --video "$es" --audio "$DATA/audio_sine440_mulaw.raw" "${audio[@]}" -) ||
    { fail "format $format, small stream"; continue; }
  for input in file pipe; do
    if [[ $input == file ]]; then
      got=$(peak_kib /dev/null pack --format $format --video "$big" --audio "$WORK/big.raw" "${audio[@]}" -)
    else
      got=$(peak_kib "$big" pack --format $format --video - --audio "$WORK/big.raw" "${audio[@]}" -)
    fi || { fail "format $format, 64 MiB from a $input"; continue; }
    # The input is 64 MiB; a packer that held it would need at least that.
    ((got < small + 16 * 1024)) ||
      fail "format $format, 64 MiB from a $input: $got KiB at most in memory, $small KiB for a small stream"
  done
done
# An input that is no elementary stream is not read on into memory: past
# 64 MiB without a VOP the pack ends (status 6) before its end.
head -c $((80 << 20)) /dev/zero | tr '\000' '\007' >"$WORK/noise.bin"
expect_status 6 "$ZRSP" pack --format 4 --video "$WORK/noise.bin" "$WORK/noise-out.bin"
expect_one_line_error
expect_grep 'no VOP start code 00 00 01 B6 in 64 MiB' "$WORK/err"
[[ ! -e $WORK/noise-out.bin ]] || fail "a refused pack left an output"
finish
