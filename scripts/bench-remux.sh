#!/usr/bin/env bash
# Times `zrsp remux` of a large recording to Matroska against `cp` of the
# same file, both reading from the page cache and writing to OUT_DIR, and
# measures the remux's peak memory for two recording sizes.
#
# Usage: scripts/bench-remux.sh [ZRSP] [WORK_DIR]
#   ZRSP      the tool (default build/release/tools/zrsp)
#   WORK_DIR  where the recordings are made (default build/bench-remux)
#   OUT_DIR   where the copies and remuxes are written (default WORK_DIR;
#             /dev/shm leaves the disk out)
#   RUNS      runs of each, the median is taken (default 5)
# The recordings (format 5, 704x576 MPEG-4 at 16 Mbit/s with mu-law audio,
# 75 s and 300 s: about 150 MB and 610 MB) are made with ffmpeg and zrsp pack.
set -euo pipefail
cd "$(dirname "$0")/.."
zrsp=${1:-build/release/tools/zrsp}
work=${2:-build/bench-remux}
out=${OUT_DIR:-$work}
runs=${RUNS:-5}
mkdir -p "$work" "$out"

make_recording() {  # make_recording SECONDS
  local seconds=$1 rec=$work/rec_$1.bin
  [[ -s $rec ]] && return
  ffmpeg -y -v error -f lavfi -i "testsrc2=size=704x576:rate=25,noise=alls=30:allf=t+u" -t "$seconds" \
    -c:v mpeg4 -b:v 16M -maxrate 16M -bufsize 8M -g 50 -f m4v "$work/video.m4v"
  ffmpeg -y -v error -f lavfi -i "sine=f=440:r=8000" -t "$seconds" -f mulaw "$work/audio.mulaw"
  "$zrsp" pack --format 5 --video "$work/video.m4v" --audio "$work/audio.mulaw" --audio-encoding 7 \
    --audio-rate-code 2 --start 2024-03-01T08:30:00Z "$rec"
  rm -f "$work/video.m4v" "$work/audio.mulaw"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# seconds (and, for the remux, peak memory in KiB) of one run
timed() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1; }

for seconds in 75 300; do
  make_recording "$seconds"
  rec=$work/rec_$seconds.bin
  cat "$rec" >/dev/null  # into the page cache
  cp_times=() remux_times=() rss=()
  for ((k = 0; k < runs; k++)); do
    read -r t _ < <(timed cp "$rec" "$out/copy.bin")
    cp_times+=("$t")
    rm -f "$out/copy.bin"
    read -r t m < <(timed "$zrsp" remux "$rec" "$out/remux.mkv")
    remux_times+=("$t")
    rss+=("$m")
    rm -f "$out/remux.mkv"
  done
  cp_median=$(printf '%s\n' "${cp_times[@]}" | median)
  remux_median=$(printf '%s\n' "${remux_times[@]}" | median)
  rss_max=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
  size=$(stat -c %s "$rec")
  awk -v s="$seconds" -v b="$size" -v c="$cp_median" -v r="$remux_median" -v m="$rss_max" 'BEGIN {
    printf "%d s recording, %.0f MB: cp %.2f s, remux to Matroska %.2f s (%.0f MB/s), %.2f x cp, peak memory %.1f MiB\n",
      s, b / 1e6, c, r, b / 1e6 / r, r / c, m / 1024 }'
done
