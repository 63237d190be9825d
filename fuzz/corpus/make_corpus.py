#!/usr/bin/env python3
"""Writes the seed corpus of every harness from the real samples in tests/data.

Each seed is a fuzz input as script_runner.h reads it: a 2-byte little-endian
script length, the script, then the stream. The streams wrap pieces of real
MPEG-4 visual elementary streams and real audio in each framing; they are kept
short (key frames cut down to their headers and first bytes) so that the
committed corpus stays small. Run from anywhere: python3 fuzz/corpus/make_corpus.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "tests", "data")


def sample(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


def cut_frames(es, count, key_bytes):
    """The first `count` frames of an elementary stream, cut at each VOP (a key
    frame at its video object start code), the key frames shortened."""
    vops = [i for i in range(len(es) - 3) if es[i:i + 4] == b"\0\0\1\xb6"]
    starts = []
    prev = 0
    for v in vops:
        start, key = v, False
        i = es.find(b"\0\0\1\0", prev, v)
        if i >= 0:
            start, key = i, True
        starts.append((start, key))
        prev = v + 4
    frames = []
    for k, (s, key) in enumerate(starts[:count]):
        end = starts[k + 1][0] if k + 1 < len(starts) else len(es)
        body = es[s:end]
        frames.append((body[:key_bytes] if key else body[:600], key))
    return frames


def audio_pieces(name, size, count):
    raw = sample(name)
    return [raw[i * size:(i + 1) * size] for i in range(count)]


MULAW = audio_pieces("audio_sine440_mulaw.raw", 160, 4)    # encoding 7, 8 kHz
PCM16 = audio_pieces("audio_sine440_s16le.raw", 320, 4)    # encoding 1, 8 kHz
D1 = cut_frames(sample("d1_bitexact.m4v"), 8, 1400)
XVID = cut_frames(sample("xvid_cif_bf2.m4v"), 8, 1200)
CIF = cut_frames(sample("cif_userdata.m4v"), 3, 900)


def code(c):
    return struct.pack(">I", c)


def start_code_framed(frames, audio, encoding):
    out = b""
    for n, (body, key) in enumerate(frames):
        if key:
            c = 0x1FD if encoding == 2 else 0x1FB
            out += code(c) + bytes([n & 0xFF, 25 | (n & 7) << 5, 352 // 8, 288 // 8]) + b"\0" * 4
            out += struct.pack("<I", len(body)) + body
        else:
            out += code(0x1FC if encoding == 2 else 0x1FA) + struct.pack("<I", len(body)) + body
        if n < len(audio):
            enc, a = audio[n]
            out += code(0x1F0) + bytes([enc, 2]) + struct.pack("<H", len(a)) + a
        if n == 1:
            out += code(0x1F1) + bytes([8, 0, 0, 0]) + b"\0" * 4 + struct.pack("<I", 6) + b"auxdat"
        if n == 2:
            out += code(0x1F1) + bytes([3, 0, 0, 0]) + b"aux4"
    return out


def audio_only(audio):
    return b"".join(code(0x1F0) + bytes([enc, rate]) + struct.pack("<H", len(a)) + a
                    for (enc, a), rate in zip(audio, [2, 1, 9, 3, 8, 0, 255, 4]))


def magic_framed(frames, audio):
    out = b""
    for n, (body, _) in enumerate(frames):
        out += b"ZRPT" + struct.pack("<I", len(body)) + body
        if n < len(audio):
            enc, a = audio[n]
            out += code(0x1F0) + bytes([enc, 2]) + struct.pack("<H", len(a)) + a
    return out


def elementary(es_prefix, frames, audio):
    out = es_prefix
    for n, (body, _) in enumerate(frames):
        out += body
        if n < len(audio):
            enc, a = audio[n]
            out += code(0x1F0) + bytes([enc, 2]) + a
    return out


def timed_blocks(es, audio, first_sequence=1, timestamp=1700000000):
    out = b""
    size = struct.pack("<H", (352 // 16) << 3 | (288 // 16) << 9)
    for n in range(0, len(es) // 1024):
        out += code(0x1F2) + bytes([0, 25 << 3]) + size
        out += struct.pack("<iI", timestamp + n, (first_sequence + n) & 0xFFFFFFFF) + es[n * 1024:(n + 1) * 1024]
        if n < len(audio):
            enc, a = audio[n]
            out += code(0x1F0) + bytes([enc, 2]) + struct.pack("<H", len(a)) + b"\0" * 8 + a
    return out


def script(*ops):
    return bytes(ops)


# Scripts (script_runner.cpp): 0 tiny chunk, 1 chunk up to 256, 2 chunk up to
# 64 KiB, 3 the rest, 4 a chunk at a capacity limit, 5 a chunk near 16 bytes,
# 6/7 take all (frames / key frames), 8/9 take some, 10 mixed, 11 reset,
# 12 null or empty input, 13 free and make the handle anew.
SCRIPTS = {
    "plain": b"",
    "chunks4k": script(*([2, 0x00, 0x10, 6] * 8)),
    "small": script(*([0, 4, 6, 1, 90, 6, 5, 3, 6, 0, 15, 8, 3, 1, 200, 10, 0x5A] * 10)),
    "resets": script(1, 200, 7, 11, 1, 1, 120, 6, 11, 2, 1, 50, 6, 2, 0, 4, 6, 11, 3, 12, 0,
                     12, 2, 2, 0, 2, 9, 2, 11, 0, 1, 100, 6, 13, 2, 0, 8, 6, 12, 4, 3, 6),
    "large": script(4, 2, 0, 6, 4, 1, 0, 6, 4, 0, 3, 6, 3, 6),
}

AUDIO_MIX = [(7, MULAW[0]), (1, PCM16[0]), (7, MULAW[1]), (1, PCM16[1]), (0, PCM16[2]),
             (7, MULAW[2])]
ES_D1 = b"".join(b for b, _ in D1)
D1_PREFIX = sample("d1_bitexact.m4v")[:11]
XVID_PREFIX = sample("xvid_cif_bf2.m4v")[:10]

STREAMS = {
    "format1": {"d1": elementary(D1_PREFIX, D1, AUDIO_MIX),
                "xvid": elementary(XVID_PREFIX, XVID, AUDIO_MIX[:2])},
    "format3": {"d1": magic_framed(D1, AUDIO_MIX), "cif": magic_framed(CIF, AUDIO_MIX[:1])},
    "format4": {"d1": start_code_framed(D1, AUDIO_MIX, 2),
                "xvid": start_code_framed(XVID, AUDIO_MIX, 1)},
    "format5": {"d1": timed_blocks(D1_PREFIX + ES_D1, AUDIO_MIX),
                "xvid": timed_blocks(XVID_PREFIX + b"".join(b for b, _ in XVID), AUDIO_MIX[:2],
                                     first_sequence=0xFFFFFFFE, timestamp=-5)},
    "format6": {"mix": audio_only(AUDIO_MIX + [(7, MULAW[3]), (1, PCM16[3])])},
}


def write(harness, name, data):
    folder = os.path.join(HERE, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def seed(s, stream):
    return struct.pack("<H", len(s)) + s + stream


def main():
    for fmt, streams in STREAMS.items():
        for sname, stream in streams.items():
            for cname, s in SCRIPTS.items():
                write("fuzz_api_" + fmt, sname + "-" + cname, seed(s, stream))
                if cname in ("plain", "resets"):
                    write("fuzz_api_detect", fmt + "-" + sname + "-" + cname, seed(s, stream))
    # Allocation failures: format index, countdown, persistence (alloc_failure_fuzzer.cpp).
    for n, (fmt, streams) in enumerate(STREAMS.items()):
        stream = next(iter(streams.values()))
        for countdown, persistent in ((1, 0), (3, 0), (102, 0), (150, 1), (250, 0)):
            lead = bytes([n + 1, countdown & 0xFF, (countdown >> 8) | (0x80 if persistent else 0)])
            write("fuzz_alloc_failure", "%s-%d%s" % (fmt, countdown, "p" if persistent else ""),
                  lead + seed(SCRIPTS["small"], stream))
    # zrspdemux (gst_demux_fuzzer.cpp): a 2-byte piece size, then the stream.
    for fmt, streams in STREAMS.items():
        for sname, stream in streams.items():
            for piece in (4096, 333):
                write("fuzz_gst_demux", "%s-%s-%d" % (fmt, sname, piece), struct.pack("<H", piece - 1) + stream)


if __name__ == "__main__":
    main()
