"""Times iterating a large recording with the Python package against a C++
host of the recording layer reading the same packets (zrsp_reference_dump
count), and prints the ratios (docs/benchmarks.md).

    python3 bench/python_iteration.py TOOL REFERENCE_DUMP [SCRATCH_DIR]

TOOL packs the recordings (300 copies of a sample elementary stream, about
80 MB, in formats 1, 3, 4 and 5); zrsp must be importable (the wheel in a
venv). Best of five runs each; the loop body is empty, or takes the bytes'
length (len(packet.data), a copy; len(packet.view()) without copies).
"""
import json
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import zrsp

ROOT = Path(__file__).resolve().parents[1]


def make(tool, folder):
    data = ROOT / "tests" / "data"
    video, audio = folder / "big.m4v", folder / "big.raw"
    video.write_bytes((data / "cif_userdata.m4v").read_bytes() * 300)
    audio.write_bytes((data / "audio_sine440_mulaw.raw").read_bytes() * 300)
    paths = []
    for format_id in (1, 3, 4, 5):
        path = folder / f"big{format_id}.bin"
        subprocess.run([tool, "pack", "--format", str(format_id), "--video", video, "--audio", audio,
                        "--audio-encoding", "7", "--audio-rate-code", "2", path], check=True)
        paths.append(path)
    return paths


def python_time(path, copy, touch):
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        with zrsp.open(path) as rec:
            if touch and copy:
                for p in rec.packets():
                    len(p.data)
            elif touch:
                for p in rec.packets(copy=False):
                    len(p.view())
            else:
                for p in rec.packets(copy=copy):
                    pass
        best = min(best, time.perf_counter() - start)
    return best


def main():
    tool, reference = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(dir=sys.argv[3] if len(sys.argv) > 3 else None) as scratch:
        print("| format | packets | MB | C++ host | Python | ratio | len(data) | ratio | copy=False, len(view()) | ratio |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for path in make(tool, Path(scratch)):
            c = json.loads(subprocess.run([reference, "count", path], check=True, capture_output=True,
                                          text=True).stdout)
            plain, touched, views = (python_time(path, True, False), python_time(path, True, True),
                                     python_time(path, False, True))
            host = c["seconds"]
            print(f"| {int(zrsp.open(path).format)} | {c['packets']} | {c['bytes'] / 1e6:.0f} | {host * 1e3:.1f} ms "
                  f"| {plain * 1e3:.1f} ms | {plain / host:.2f} | {touched * 1e3:.1f} ms | {touched / host:.2f} "
                  f"| {views * 1e3:.1f} ms | {views / host:.2f} |")


if __name__ == "__main__":
    main()
