#!/usr/bin/env bash
# The README's host (examples/host.c) on the sample elementary streams packed
# into every framing with audio, and bare, in chunks of 1, 17, 4096 and
# 65536 bytes: the video it writes is the elementary stream, byte for byte
# (formats 3 and 4 frames begin with the video object, so the stream's first
# headers in front of it are not theirs), and it counts every VOP.
# Usage: example_host_test.sh HOST ZRSP DATA_DIR
set -euo pipefail
export LC_ALL=C
host=$1 zrsp=$2 data=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zrsp-example.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
for sample in xvid_cif_bf2 cif_bf2_userdata cif_userdata d1_bitexact; do
  m4v=$data/$sample.m4v
  vops=$(grep -obUaP '\x00\x00\x01\xb6' "$m4v" | wc -l)
  # From the video object start code on: what the framed formats' frames hold.
  vo=$(grep -m 1 -obUaP '\x00\x00\x01\x00' "$m4v" | cut -d: -f1)
  tail -c +$((vo + 1)) "$m4v" >"$work/from_vo.m4v"
  for format in bare 1 3 4 5; do
    input=$work/$sample.$format.bin
    if [[ $format == bare ]]; then
      cp "$m4v" "$input"
    else
      "$zrsp" pack --format "$format" --video "$m4v" --audio "$data/audio_sine440_mulaw.raw" \
        --audio-encoding 7 --audio-rate-code 2 "$input" >/dev/null
    fi
    expected=$m4v
    [[ $format == 3 || $format == 4 ]] && expected=$work/from_vo.m4v
    for chunk in 1 17 4096 65536; do
      "$host" "$input" "$chunk" >"$work/out.m4v" 2>"$work/counts.txt"
      if ! cmp -s "$work/out.m4v" "$expected"; then
        echo "FAIL: $sample, format $format, chunks of $chunk: the video written differs from $expected" >&2
        failures=$((failures + 1))
      fi
      if ! grep -q ": $vops video frames" "$work/counts.txt"; then
        echo "FAIL: $sample, format $format, chunks of $chunk: $(cat "$work/counts.txt"), expected $vops video frames" >&2
        failures=$((failures + 1))
      fi
    done
  done
done
((failures == 0)) || exit 1
echo "the example host writes every stream whole"
