"""Recordings on separate threads at once (the GIL is released while they
parse), and one recording shared by threads without harm."""
import os
import subprocess
import sys
import threading
import zlib
from concurrent.futures import ThreadPoolExecutor

import zrsp
from conftest import SAMPLES


def digest(path, copy=True):
    with zrsp.open(path) as rec:
        return [(p.stream, p.pts, p.time_us, zlib.crc32(p.data)) for p in rec.packets(copy=copy)]


def parsed(path):
    data = path.read_bytes()
    with zrsp.Parser() as parser:
        frames = [parser.feed(data[at:at + 3000]) for at in range(0, len(data), 3000)]
        frames.append(parser.close())
    return [(f.mediaType, f.frameLength, zlib.crc32(f.frameData)) for batch in frames for f in batch]


def test_separate_recordings_on_separate_threads():
    paths = sorted(SAMPLES.glob("*.bin")) * 4
    alone = {p: (digest(p), parsed(p)) for p in set(paths)}
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(lambda p: (digest(p, copy=False), parsed(p)), paths))
    assert together == [alone[p] for p in paths]


def test_one_recording_shared_by_threads():
    path = SAMPLES / "format5_cif_bf2_mulaw.bin"
    expected = digest(path)
    with zrsp.open(path) as rec:
        packets = rec.packets()
        taken = [[] for _ in range(4)]
        lock = threading.Lock()

        def take(mine):
            while True:
                with lock:  # next() and the packet's position in the order, together
                    p = next(packets, None)
                    if p is None:
                        return
                    mine.append((len(sum(taken, [])), (p.stream, p.pts, p.time_us, zlib.crc32(p.data))))

        threads = [threading.Thread(target=take, args=(t,)) for t in taken]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    merged = [packet for _, packet in sorted(sum(taken, []))]
    assert merged == expected


def test_one_recording_used_by_threads_without_a_lock():
    # Every packet once, whatever the interleaving; nothing crashes.
    path = SAMPLES / "format3_xvid_s16le.bin"
    expected = sorted(digest(path))
    with zrsp.open(path) as rec:
        packets = rec.packets()
        with ThreadPoolExecutor(max_workers=4) as pool:
            parts = list(pool.map(lambda _: [(p.stream, p.pts, p.time_us, zlib.crc32(p.data)) for p in packets],
                                  range(4)))
    assert sorted(sum(parts, [])) == expected


GIL_CHECK = """
import sys, threading, zrsp
fifo, sample = sys.argv[1], sys.argv[2]
data = open(sample, "rb").read()
counted = []

def reader():
    with zrsp.open(fifo) as rec:
        counted.append(sum(1 for _ in rec))

thread = threading.Thread(target=reader)
thread.start()
# Opening a FIFO waits for the other end, and each write waits for the
# reader once the pipe is full: this thread gets on only while the reader
# waits in zrsp without the GIL.
with open(fifo, "wb") as out:
    for at in range(0, len(data), 4096):
        out.write(data[at:at + 4096])
        out.flush()
thread.join()
print(counted[0])
"""


def test_the_gil_is_released_while_reading(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    sample = SAMPLES / "format4_d1_mulaw.bin"
    # In a process of its own: were the GIL held, it would hang, not fail.
    done = subprocess.run([sys.executable, "-c", GIL_CHECK, str(fifo), str(sample)], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) == len(digest(sample))
