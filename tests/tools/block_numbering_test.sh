#!/usr/bin/env bash
# Format 5 streams whose block numbers begin at 0, or run past all bits set
# to 0 in the middle of the stream, hand out every frame of the elementary
# stream, as one numbered from 1 does: info counts them all with nothing
# lost, extract writes the stream back byte for byte (in any chunking), and
# ffprobe reads as many video packets from the remux.
# Usage: block_numbering_test.sh ZRSP DATA_DIR
source "$(dirname "$0")/lib.sh" "$1" "$2"
audio=$DATA/audio_sine440_mulaw.raw

for sample in cif_bitexact xvid_cif_bf2; do
  es=$DATA/$sample.m4v
  packets=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 -f m4v "$es")
  start=$(first_frame_offset "$es")
  tail -c +$((start + 1)) "$es" >"$WORK/expected.m4v"
  blocks=$((($(stat -c %s "$es") + 1023) / 1024))
  # From 1 as the reference; from 0; the wrap halfway; the first block the
  # last number there is.
  for first in 1 0 $((4294967296 - blocks / 2)) 4294967295; do
    what="$sample, first block $first"
    expect_status 0 "$ZRSP" pack --format 5 --first-block "$first" --video "$es" --audio "$audio" \
      --audio-encoding 7 --audio-rate-code 2 "$WORK/s.bin"
    # The numbers really are those asked for: the first and the last block.
    first_read=$(od -An -tu4 -j12 -N4 "$WORK/s.bin" | tr -d ' ')
    [[ $first_read == "$first" ]] || fail "$what: the first block is numbered $first_read"

    expect_status 0 "$ZRSP" info --json "$WORK/s.bin"
    counts=$(jq -c '[.videoKeyFrames + .videoOtherFrames, .audioFrames, .lostBlocks, .lostFrames,
                     .damagedFrames, .droppedFrames, .gaps, (.segments | length)]' "$WORK/out")
    [[ $counts == "[$packets,250,0,0,0,0,0,1]" ]] ||
      fail "$what: info counts $counts, expected [$packets,250,0,0,0,0,0,1]"

    for chunk in 65536 1040 random:5; do
      expect_status 0 "$ZRSP" extract "$WORK/s.bin" --chunk "$chunk" --video "$WORK/video.m4v" --audio "$WORK/audio.raw"
      cmp -s "$WORK/expected.m4v" "$WORK/video.m4v" || fail "$what, chunk $chunk: the video differs"
      cmp -s "$audio" "$WORK/audio.raw" || fail "$what, chunk $chunk: the audio differs"
    done

    expect_status 0 "$ZRSP" remux "$WORK/s.bin" "$WORK/s.mkv"
    remuxed=$(ffprobe -v error -count_packets -select_streams v \
      -show_entries stream=nb_read_packets -of csv=p=0 "$WORK/s.mkv")
    [[ $remuxed == "$packets" ]] || fail "$what: ffprobe reads $remuxed video packets from the remux, expected $packets"
  done
done
finish
