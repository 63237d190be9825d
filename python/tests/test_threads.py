"""Recordings on separate threads at once (the GIL is released while they
parse), and one recording shared by threads without harm."""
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
