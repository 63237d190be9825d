# Streams the report tests draw, made from the samples in $WORK (lib.sh):
#   pause.bin      format 5, two recordings an hour apart (09:30:10 UTC is
#                  the start of the second), block numbers consecutive
#   damaged.bin    format 4 with 5000 bytes cut out of a frame: a damaged frame
#   lost.bin       format 5 with three video blocks missing: lost blocks and frames
#   recovered.bin  format 1 from libxvid's stream, whose key frames the
#                  library does not recognise: recovered frames
#   dropped.bin    format 4 with a frame of 600,000 bytes, more than the
#                  library carries: a dropped frame
#   badkey.bin     format 4 with 2000 bytes of its first key frame's picture
#                  overwritten: a key frame the library hands out whole that
#                  does not decode (its offset in BADKEY_OFFSET)
# Usage: make_report_streams SAMPLES_DIR
PAUSE_RESUMES_UTC=2024-03-01T09:30:10Z

make_report_streams() {
  local samples=$1 d=$DATA mulaw=$DATA/audio_sine440_mulaw.raw
  "$ZRSP" pack --format 5 --video "$d/cif_bf2_userdata.m4v" --audio "$mulaw" --audio-encoding 7 --audio-rate-code 2 \
    --start 2024-03-01T08:30:00Z "$WORK/pause-a.bin" || fail "pack pause-a"
  # The second recording's blocks go on from the first one's last number.
  local blocks_a
  blocks_a=$(LC_ALL=C grep -obUaP '\x00\x00\x01\xf2' "$WORK/pause-a.bin" | wc -l)
  "$ZRSP" pack --format 5 --video "$d/cif_bf2_userdata.m4v" --audio "$mulaw" --audio-encoding 7 --audio-rate-code 2 \
    --start "$PAUSE_RESUMES_UTC" --first-block $((blocks_a + 1)) "$WORK/pause-b.bin" || fail "pack pause-b"
  cat "$WORK/pause-a.bin" "$WORK/pause-b.bin" >"$WORK/pause.bin"
  local f4=$samples/format4_d1_mulaw.bin f5=$samples/format5_cif_bf2_mulaw.bin
  { head -c 60000 "$f4"; tail -c +65001 "$f4"; } >"$WORK/damaged.bin"
  local blocks
  mapfile -t blocks < <(LC_ALL=C grep -obUaP '\x00\x00\x01\xf2' "$f5" | cut -d: -f1)
  { head -c "${blocks[20]}" "$f5"; tail -c +$((blocks[23] + 1)) "$f5"; } >"$WORK/lost.bin"
  "$ZRSP" pack --format 1 --video "$d/xvid_cif_bf2.m4v" --audio "$mulaw" --audio-encoding 7 --audio-rate-code 2 \
    "$WORK/recovered.bin" || fail "pack recovered"
  { cat "$d/d1_bitexact.m4v"; printf '\x00\x00\x01\xb6\x40'; head -c 600000 /dev/zero | tr '\0' 'U'; cat "$d/d1_bitexact.m4v"; } \
    >"$WORK/big.m4v"
  "$ZRSP" pack --format 4 --video "$WORK/big.m4v" "$WORK/dropped.bin" || fail "pack dropped"
  BADKEY_OFFSET=$("$ZRSP" frames --csv "$f4" | awk -F, '$5 == 1 && $6 == 0 { if (++n == 1) { print $2; exit } }')
  { head -c $((BADKEY_OFFSET + 3000)) "$f4"; head -c 2000 /dev/zero | tr '\0' '\377'; tail -c +$((BADKEY_OFFSET + 5001)) "$f4"; } \
    >"$WORK/badkey.bin"
}
