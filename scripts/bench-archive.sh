#!/usr/bin/env bash
# Measures the catalogue of an archive:
#  1. `zrsp index` of a folder of large recordings against `cat` of the same
#     files to /dev/null, warm (from the page cache) and cold (the files'
#     pages dropped first with posix_fadvise, which touches no other file),
#     with the index's peak memory for that folder and for one of twice as
#     many files;
#  2. `zrsp export` of 5 minutes from a 24-hour archive (24 files of an
#     hour, small pictures at 5 frames a second): the bytes it reads against
#     the archive's and against those 5 minutes'.
#
# Usage: scripts/bench-archive.sh [ZRSP] [WORK_DIR]
#   ZRSP      the tool (default build/release/tools/zrsp)
#   WORK_DIR  where the recordings are made (default build/bench-archive)
#   JOBS      zrsp index -j (default 4)
#   RUNS      runs of each, the median is taken (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
zrsp=${1:-build/release/tools/zrsp}
work=${2:-build/bench-archive}
jobs=${JOBS:-4}
runs=${RUNS:-3}
mkdir -p "$work"

encode() {  # encode SIZE RATE SECONDS BITRATE OUT
  [[ -s $5 ]] && return
  ffmpeg -y -v error -f lavfi -i "testsrc2=size=$1:rate=$2,noise=alls=20:allf=t+u" -t "$3" \
    -c:v mpeg4 -b:v "$4" -maxrate "$4" -bufsize "$4" -g 50 -f m4v "$5"
}
audio() {  # audio SECONDS OUT
  [[ -s $2 ]] && return
  ffmpeg -y -v error -f lavfi -i "sine=f=440:r=8000" -t "$1" -f mulaw "$2"
}
pack() {  # pack VIDEO AUDIO START OUT
  [[ -s $4 ]] && return
  "$zrsp" pack --format 5 --video "$1" --audio "$2" --audio-encoding 7 --audio-rate-code 2 --start "$3" "$4" >/dev/null
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
drop_cache() { /usr/bin/python3 -c '
import os, sys
for p in sys.argv[1:]:
    fd = os.open(p, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)' "$@"; }

echo "-- recordings"
large=$work/large
mkdir -p "$large/cam1" "$large/cam2"
encode 704x576 25 60 16M "$work/large.m4v"
audio 60 "$work/large.mulaw"
for i in 0 1 2 3; do
  pack "$work/large.m4v" "$work/large.mulaw" "2024-03-01T0$i:00:00Z" "$large/cam1/$i.bin"
  pack "$work/large.m4v" "$work/large.mulaw" "2024-03-01T0$i:00:00Z" "$large/cam2/$i.bin"
done
files=("$large"/cam*/*.bin)
bytes=$(cat "${files[@]}" | wc -c)
echo "${#files[@]} files, $((bytes / 1000000)) MB"

echo "-- index against cat (-j $jobs, median of $runs)"
index() { rm -f "$work/large.db"*; "$zrsp" index "$large" -o "$work/large.db" -j "$jobs"; }
cat "${files[@]}" >/dev/null
for mode in warm cold; do
  c=() z=()
  for ((r = 0; r < runs; r++)); do
    [[ $mode == cold ]] && drop_cache "${files[@]}"
    c+=("$(seconds cat "${files[@]}")")
    [[ $mode == cold ]] && drop_cache "${files[@]}"
    z+=("$(seconds index)")
  done
  ct=$(printf '%s\n' "${c[@]}" | median) zt=$(printf '%s\n' "${z[@]}" | median)
  printf '%s: cat %.2f s (%.0f MB/s), zrsp index %.2f s (%.0f MB/s), %.2f x cat\n' "$mode" "$ct" \
    "$(echo "$bytes / $ct / 1000000" | bc -l)" "$zt" "$(echo "$bytes / $zt / 1000000" | bc -l)" \
    "$(echo "$zt / $ct" | bc -l)"
done

echo "-- peak memory of the index"
for n in 4 8; do
  rm -f "$work/mem.db"*
  sel=("${files[@]:0:$n}")
  rss=$( { /usr/bin/time -f %M "$zrsp" index "${sel[@]}" -o "$work/mem.db" -j "$jobs" >/dev/null; } 2>&1 | tail -1)
  echo "$n files: $((rss / 1024)) MiB"
done

echo "-- export of 5 minutes from 24 hours"
day=$work/day
mkdir -p "$day/cam1"
encode 176x144 5 3600 64k "$work/hour.m4v"
audio 3600 "$work/hour.mulaw"
for h in $(seq -w 0 23); do
  pack "$work/hour.m4v" "$work/hour.mulaw" "2024-03-01T$h:00:00Z" "$day/cam1/$h.bin"
done
rm -f "$work/day.db"*
"$zrsp" index "$day" -o "$work/day.db" -j "$jobs" >/dev/null
archive=$(cat "$day"/cam1/*.bin | wc -c)
hour=$(stat -c %s "$day/cam1/08.bin")
rm -rf "$work/export" && mkdir -p "$work/export"
line=$("$zrsp" export "$work/day.db" --from 2024-03-01T08:30:00Z --to 2024-03-01T08:35:00Z -o "$work/export")
echo "$line"
read_bytes=$(sed -n 's/.*, \([0-9]*\) bytes* read$/\1/p' <<<"$line" | head -1)
five=$((hour * 5 / 60))
printf 'archive %d MB; 5 minutes hold about %d kB; the export read %d kB: %.2f x those 5 minutes, %.4f of the archive\n' \
  $((archive / 1000000)) $((five / 1000)) $((read_bytes / 1000)) "$(echo "$read_bytes / $five" | bc -l)" \
  "$(echo "$read_bytes / $archive" | bc -l)"
