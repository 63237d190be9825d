"""Times the recording layer as its users meet it, each figure against a
baseline run in turn with it on the same machine (scripts/bench-layer.sh):

- `zrsp remux` of a large recording to Matroska against `cp` of the file;
- the Python package's loop over every packet of a recording against a C++
  host reading the same packets through the layer (zrsp_layer_host).

    python3 bench/layer_speed.py --zrsp ZRSP --host HOST --python PYTHON
        --work DIR [--out DIR ...] [--rounds N] [--label TEXT]
        [--against-zrsp ZRSP --against-host HOST --against-python PYTHON]

DIR holds the recordings (made there if missing: a 300 s format 5 one of
large D1 frames, as scripts/bench-remux.sh makes it, and four of small
frames in formats 1, 3, 4 and 5). PYTHON is an interpreter that imports
zrsp. Each --out is a folder the copies and remuxes are written to.

The machine these run on is shared, so no figure is taken alone: each round
runs the two commands of a pair one after the other, in alternating order,
and the ratio is taken within the round, where both met the same load.
Printed: the median of each and of the ratio, and the ratio's spread (its
lowest and highest round). Wall-clock times of whole processes for remux
and cp; for the packet loops the loop's own time (from opening the file to
the last packet), and the whole process beside it.

With --against-*, the same three are also timed against another build of
them (an older commit's) in paired rounds, and the ratio this / other is
printed for each: the figure that tells a change of speed from the noise.
"""
import argparse
import collections
import json
import os
import platform
import resource
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def make_recordings(zrsp, work):
    large = work / "rec_300.bin"
    if not large.exists():
        video, audio = work / "large.m4v", work / "large.mulaw"
        # Noise over the test picture, so that the frames are as large as a
        # recorder's at this rate.
        subprocess.run(["ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=704x576:rate=25,noise=alls=30:allf=t+u", "-t", "300",
                        "-c:v", "mpeg4", "-b:v", "16M", "-maxrate", "16M", "-bufsize", "8M", "-g", "50",
                        "-f", "m4v", video], check=True)
        subprocess.run(["ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:r=8000",
                        "-t", "300", "-f", "mulaw", audio], check=True)
        pack(zrsp, 5, video, audio, large, ["--start", "2024-03-01T08:30:00Z"])
        video.unlink()
        audio.unlink()
    small = [work / f"small_f{f}.bin" for f in (1, 3, 4, 5)]
    if not all(p.exists() for p in small):
        data = ROOT / "tests" / "data"
        video, audio = work / "small.m4v", work / "small.raw"
        video.write_bytes((data / "cif_userdata.m4v").read_bytes() * 300)
        audio.write_bytes((data / "audio_sine440_mulaw.raw").read_bytes() * 300)
        for format_id, path in zip((1, 3, 4, 5), small):
            pack(zrsp, format_id, video, audio, path, [])
        video.unlink()
        audio.unlink()
    return large, small


def pack(zrsp, format_id, video, audio, path, extra):
    subprocess.run([zrsp, "pack", "--format", str(format_id), "--video", video, "--audio", audio,
                    "--audio-encoding", "7", "--audio-rate-code", "2", *extra, path], check=True)


# A finished process: wall-clock and processor seconds (user and system,
# which other work on the machine disturbs less than the wall clock), and
# what it printed.
Run = collections.namedtuple("Run", "wall cpu out")


def run(command):
    # The children's accounting grows by exactly this one's: one runs at a time.
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed ({done.returncode}): {done.stderr.strip()}")
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    return Run(wall, cpu, done.stdout)


def paired(first, second, rounds, before_each=None):
    """Runs both commands once unmeasured, then `rounds` times each in turn,
    the order swapped every round. Returns each one's results in order."""
    results = ([], [])
    for k in range(rounds + 1):
        order = (0, 1) if k % 2 == 0 else (1, 0)
        for which in order:
            if before_each:
                before_each()
            outcome = run((first, second)[which])
            if k > 0:
                results[which].append(outcome)
    return results


def spread(values):
    return statistics.median(values), min(values), max(values)


def ms(seconds):
    return f"{seconds * 1e3:.0f}"


def ratio_cell(ratios):
    m, lo, hi = spread(ratios)
    return f"{m:.2f} ({lo:.2f}–{hi:.2f})"


def remux_rows(zrsp, large, outs, rounds):
    rows = []
    size = large.stat().st_size
    subprocess.run(["cat", large], stdout=subprocess.DEVNULL, check=True)  # into the page cache
    for out in outs:
        out.mkdir(parents=True, exist_ok=True)
        copy, remuxed = out / "copy.bin", out / "remux.mkv"

        def clear():
            copy.unlink(missing_ok=True)
            remuxed.unlink(missing_ok=True)

        remux, cp = paired([zrsp, "remux", large, remuxed], ["cp", large, copy], rounds, clear)
        clear()
        r = [x.wall for x in remux]
        c = [x.wall for x in cp]
        rows.append(f"| {size / 1e6:.0f} MB, format 5 | {out} | {ms(statistics.median(c))} ms "
                    f"| {ms(statistics.median(r))} ms ({size / 1e6 / statistics.median(r):.0f} MB/s) "
                    f"| {ratio_cell([a / b for a, b in zip(r, c)])} |")
    return rows


def loop_rows(host, python, recordings, rounds):
    rows = []
    loop = ROOT / "bench" / "python_packet_loop.py"
    for path in recordings:
        py, cc = paired([python, loop, path], [host, path], rounds)
        py_loop, cc_loop = ([json.loads(x.out) for x in side] for side in (py, cc))
        for a, b in zip(py_loop, cc_loop):
            if (a["packets"], a["bytes"]) != (b["packets"], b["bytes"]):
                sys.exit(f"{path}: Python saw {a['packets']} packets of {a['bytes']} bytes, "
                         f"the C++ host {b['packets']} of {b['bytes']}")
        p_in = [r["seconds"] for r in py_loop]
        c_in = [r["seconds"] for r in cc_loop]
        p_whole = [x.wall for x in py]
        c_whole = [x.wall for x in cc]
        first = cc_loop[0]
        rows.append(f"| {path.name} | {first['packets']} | {first['bytes'] / 1e6:.0f} "
                    f"| {ms(statistics.median(c_in))} ms | {ms(statistics.median(p_in))} ms "
                    f"| {ratio_cell([a / b for a, b in zip(p_in, c_in)])} "
                    f"| {ms(statistics.median(c_whole))} ms | {ms(statistics.median(p_whole))} ms "
                    f"| {ratio_cell([a / b for a, b in zip(p_whole, c_whole)])} |")
    return rows


def against_rows(mine, other, large, small, folder, rounds):
    """This build's remux and loops against the other build's, pair by pair."""
    rows = []
    loop = ROOT / "bench" / "python_packet_loop.py"
    folder.mkdir(parents=True, exist_ok=True)
    remuxed = folder / "remux.mkv"

    def clear():
        remuxed.unlink(missing_ok=True)

    new, old = paired([mine.zrsp, "remux", large, remuxed], [other.zrsp, "remux", large, remuxed], rounds, clear)
    clear()
    rows.append(row(f"remux of {large.name} to Matroska, into {folder}", [x.wall for x in new],
                    [x.wall for x in old], new, old))
    for path in [large, *small]:
        for what, a, b in (("C++ loop", [mine.host, path], [other.host, path]),
                           ("Python loop", [mine.python, loop, path], [other.python, loop, path])):
            new, old = paired(a, b, rounds)
            new_runs, old_runs = ([json.loads(x.out) for x in side] for side in (new, old))
            if (new_runs[0]["packets"], new_runs[0]["bytes"]) != (old_runs[0]["packets"], old_runs[0]["bytes"]):
                sys.exit(f"{path}: this build's {what} saw {new_runs[0]['packets']} packets of "
                         f"{new_runs[0]['bytes']} bytes, the other's {old_runs[0]['packets']} of "
                         f"{old_runs[0]['bytes']}")
            rows.append(row(f"{what}, {path.name}", [r["seconds"] for r in new_runs],
                            [r["seconds"] for r in old_runs], new, old))
    return rows


def row(what, new, old, new_runs, old_runs):
    cpu = [a.cpu / b.cpu for a, b in zip(new_runs, old_runs)]
    return (f"| {what} | {ms(statistics.median(old))} ms | {ms(statistics.median(new))} ms "
            f"| {ratio_cell([a / b for a, b in zip(new, old)])} | {ratio_cell(cpu)} |")


def machine():
    model = "unknown processor"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} logical cores, {platform.system()} {platform.release()}"


def load():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zrsp", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--python", required=True)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--out", action="append", type=Path)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--label", default="")
    parser.add_argument("--against-zrsp")
    parser.add_argument("--against-host")
    parser.add_argument("--against-python")
    args = parser.parse_args()
    for tool in ("ffmpeg", "cp", "cat"):
        if not shutil.which(tool):
            sys.exit(f"{tool} not found")
    args.work.mkdir(parents=True, exist_ok=True)
    large, small = make_recordings(args.zrsp, args.work)

    print(f"{args.label}{' — ' if args.label else ''}{machine()}; {args.rounds} rounds of each pair")
    print(f"load average (1, 5, 15 min) at the start: {load()}")
    print()
    print("| recording | written to | cp | remux to Matroska | remux / cp, median (range) |")
    print("|---|---|---:|---:|---:|")
    for row in remux_rows(args.zrsp, large, args.out or [args.work], args.rounds):
        print(row, flush=True)
    print()
    print("| recording | packets | MB | C++ loop | Python loop | Python / C++ (range) "
          "| C++ process | Python process | Python / C++ (range) |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for row in loop_rows(args.host, args.python, [large, *small], args.rounds):
        print(row, flush=True)
    against = (args.against_zrsp, args.against_host, args.against_python)
    if any(against):
        if not all(against):
            sys.exit("--against-zrsp, --against-host and --against-python go together")
        mine = argparse.Namespace(zrsp=args.zrsp, host=args.host, python=args.python)
        other = argparse.Namespace(zrsp=args.against_zrsp, host=args.against_host, python=args.against_python)
        print()
        print(f"load average: {load()}")
        print()
        print("| this build against the other | other | this | this / other, median (range) "
              "| processor time of the process, this / other |")
        print("|---|---:|---:|---:|---:|")
        for r in against_rows(mine, other, large, small, (args.out or [args.work])[0], args.rounds):
            print(r, flush=True)
    print()
    print(f"load average at the end: {load()}")


if __name__ == "__main__":
    main()
