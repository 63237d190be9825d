#!/usr/bin/python3
"""zrsp remux against ffprobe and ffmpeg, through the whole path: streams
packed from the real samples (and the bundled sample of each format) are
remuxed to Matroska, MOV and MP4, and what ffmpeg reads back is compared
with what the library hands out and with the raw inputs.

Usage: remux_test.py ZRSP DATA_DIR SAMPLES_DIR GROUP
GROUP: samples | packed | pause | options | errors | timing | interleave
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ZRSP, DATA, SAMPLES, GROUP = sys.argv[1:5]
WORK = tempfile.mkdtemp(prefix="zrsp-remux-")
FAILURES = []
FRAME = 0.04  # every sample runs at 25 frames a second
CONTAINERS = ["mkv", "mov", "mp4"]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    FAILURES.append(message)


def check(condition, message):
    if not condition:
        fail(message)
    return condition


def run(args, stdin=None, check_status=0, pipe_from=None):
    """Runs a command; returns (status, stdout bytes, stderr text). `pipe_from`:
    a file whose bytes come through a pipe on stdin (not seekable)."""
    feeder = None
    if pipe_from:
        feeder = subprocess.Popen(["cat", pipe_from], stdout=subprocess.PIPE)
        stdin = feeder.stdout
    result = subprocess.run(args, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if feeder:
        feeder.stdout.close()
        feeder.wait()
    err = result.stderr.decode(errors="replace")
    if check_status is not None and result.returncode != check_status:
        fail("exit %d, expected %d: %s: %s" % (result.returncode, check_status, " ".join(args), err[:400]))
    return result.returncode, result.stdout, err


def path(name):
    return os.path.join(WORK, name)


def pack(fmt, video, out, audio=None, encoding=7, rate_code=2, extra=()):
    args = [ZRSP, "pack", "--format", str(fmt), "--video", video]
    if audio:
        args += ["--audio", audio, "--audio-encoding", str(encoding), "--audio-rate-code", str(rate_code)]
    run(args + list(extra) + [out])
    return out


def remux(src, out, *options, status=0):
    return run([ZRSP, "remux"] + list(options) + [src, out], check_status=status)


def probe(out):
    _, text, _ = run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                      "-show_packets", out])
    info = json.loads(text)
    for s in info["streams"]:
        s["packets"] = [p for p in info.get("packets", []) if p["stream_index"] == s["index"]]
    return info


def streams_of(info, kind):
    return [s for s in info["streams"] if s["codec_type"] == kind]


def pts_times(stream):
    return [float(p["pts_time"]) for p in stream["packets"]]


def decodes_silently(out):
    _, _, err = run(["ffmpeg", "-v", "error", "-nostdin", "-i", out, "-f", "null", "-"])
    check(err.strip() == "", "%s: ffmpeg reports while decoding: %s" % (out, err[:300]))


def audio_bytes(out, fmt):
    """The audio track as raw samples of `fmt` (mulaw, alaw, s16le)."""
    codec = {"mulaw": "copy", "alaw": "copy", "s16le": "copy"}[fmt]
    if out.endswith(".mp4"):
        codec = "pcm_s16le"
        fmt = "s16le"
    _, data, _ = run(["ffmpeg", "-v", "error", "-nostdin", "-i", out, "-map", "0:a:0", "-c:a", codec, "-f", fmt, "-"])
    return data


def video_bytes(out):
    _, data, _ = run(["ffmpeg", "-v", "error", "-nostdin", "-i", out, "-map", "0:v:0", "-c", "copy", "-f", "m4v", "-"])
    return data


def library_frames(stream):
    """Video frames the library hands out."""
    _, text, _ = run([ZRSP, "frames", "--csv", stream])
    return sum(row.split(",")[4] == "1" for row in text.decode().splitlines()[1:])


class Bits:
    def __init__(self, data, at):
        self.data, self.pos = data, at * 8

    def read(self, n):
        value = 0
        for _ in range(n):
            byte = self.data[self.pos >> 3] if (self.pos >> 3) < len(self.data) else 0
            value = value << 1 | (byte >> (7 - (self.pos & 7)) & 1)
            self.pos += 1
        return value


def vop_times(es):
    """The VOPs of an elementary stream in decode order, as (display time in
    seconds, I-VOP, has a picture), computed from the layer header's time
    base and each VOP's modulo_time_base and vop_time_increment as decoders
    do; the group of VOP header sets the seconds."""
    starts = []
    at = es.find(b"\x00\x00\x01")
    while at >= 0:
        starts.append(at)
        at = es.find(b"\x00\x00\x01", at + 3)
    resolution, bits = None, 0
    time_base = last_time_base = 0
    out = []
    for k, at in enumerate(starts):
        code = es[at + 3]
        b = Bits(es, at + 4)
        if 0x20 <= code <= 0x2F:  # video object layer
            b.read(1 + 8)
            verid = 1
            if b.read(1):
                verid = b.read(4)
                b.read(3)
            if b.read(4) == 15:
                b.read(16)
            if b.read(1):
                b.read(3)
                if b.read(1):
                    b.read(79)
            shape = b.read(2)
            if shape == 3 and verid != 1:
                b.read(4)
            b.read(1)
            resolution = b.read(16)
            bits = max(1, (resolution - 1).bit_length())
        elif code == 0xB3:  # group of VOP: hours, minutes, marker, seconds
            hours, minutes = b.read(5), b.read(6)
            b.read(1)
            time_base = hours * 3600 + minutes * 60 + b.read(6)
        elif code == 0xB6 and resolution:
            coding = b.read(2)
            modulo = 0
            while b.read(1):
                modulo += 1
            b.read(1)
            increment = b.read(bits)
            b.read(1)
            coded = b.read(1) == 1
            if coding != 2:  # I, P, S: the reference's time base moves on
                last_time_base = time_base
                time_base += modulo
                seconds = time_base
            else:
                seconds = last_time_base + modulo
            out.append((seconds + increment / resolution, coding == 0 and coded, coded))
    return out
def s16le_path():
    return os.path.join(DATA, "audio_sine440_s16le.raw")


def creation_time(info):
    return info["format"].get("tags", {}).get("creation_time")


def first_loud_sample(samples, threshold=2000, start=0):
    """Index of the first 16-bit sample at or after `start` louder than `threshold`."""
    for i in range(start, len(samples)):
        if abs(samples[i]) > threshold:
            return i
    return None


def s16(data):
    import array
    a = array.array("h")
    a.frombytes(data[: len(data) // 2 * 2])
    return a


def decoded_s16(out):
    _, data, _ = run(["ffmpeg", "-v", "error", "-nostdin", "-i", out, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-"])
    return s16(data)


# --- The bundled sample of each format ----------------------------------------

SAMPLE_FILES = {
    1: ("format1_cif_mulaw.bin", "pcm_mulaw"),
    3: ("format3_xvid_s16le.bin", "pcm_s16le"),
    4: ("format4_d1_mulaw.bin", "pcm_mulaw"),
    5: ("format5_cif_bf2_mulaw.bin", "pcm_mulaw"),
    6: ("format6_cif_mulaw.bin", "pcm_mulaw"),
}


def test_samples():
    for fmt, (name, audio_codec) in SAMPLE_FILES.items():
        src = os.path.join(SAMPLES, name)
        frames = library_frames(src)
        _, extracted, _ = run([ZRSP, "extract", src, "--video", "-"])
        vops = vop_times(extracted)
        keys = sum(intra for _, intra, _ in vops)
        placeholders = sum(not coded for _, _, coded in vops)
        # The times the layer header gives, from the first VOP on.
        expected = sorted(t - vops[0][0] for t, _, coded in vops if coded)
        for container in CONTAINERS:
            out = path("f%d.%s" % (fmt, container))
            remux(src, out)
            what = "format %d, %s" % (fmt, container)
            decodes_silently(out)
            info = probe(out)
            video, audio = streams_of(info, "video"), streams_of(info, "audio")
            check(len(info["streams"]) == 2 and len(video) == 1 and len(audio) == 1,
                  "%s: %d streams" % (what, len(info["streams"])))
            if not video or not audio:
                continue
            v, a = video[0], audio[0]
            check(v["codec_name"] == "mpeg4", "%s: video codec %s" % (what, v["codec_name"]))
            want_audio = "aac" if container == "mp4" else audio_codec
            check(a["codec_name"] == want_audio, "%s: audio codec %s, expected %s" % (what, a["codec_name"], want_audio))
            # Matroska keeps every frame; MOV and MP4 leave out the VOPs without a picture.
            want = frames if container == "mkv" else frames - placeholders
            check(len(v["packets"]) == want, "%s: %d video packets, the library hands out %d" % (what, len(v["packets"]), want))
            # (Matroska readers flag every block at a cue's time as key: a VOP
            # without a picture right after a key frame shows K too.)
            got_keys = sum("K" in p["flags"] and int(p["size"]) > 8 for p in v["packets"])
            check(got_keys == keys, "%s: %d key packets, the stream has %d I-VOPs" % (what, got_keys, keys))
            coded = sorted(t for t, p in zip(pts_times(v), v["packets"]) if int(p["size"]) > 8)
            wrong = [(t, e) for t, e in zip(coded, expected) if abs(t - e) > 0.0015]
            check(len(coded) == len(expected) and not wrong,
                  "%s: %d pictures, %d in the stream; pts differ from the VOP times: %s" % (what, len(coded), len(expected), wrong[:4]))
            if container == "mkv":
                check(video_bytes(out) == extracted, "%s: the video is not the stream's own bytes" % what)
            # Every sample of the audio the sample was packed from, in both
            # copies unchanged; through AAC as many samples, give or take a frame.
            raw_format = "s16le" if audio_codec == "pcm_s16le" else "mulaw"
            raw = open(os.path.join(DATA, "audio_sine440_%s.raw" % raw_format), "rb").read()
            if container == "mp4":
                got = len(decoded_s16(out))
                want = len(raw) // (2 if raw_format == "s16le" else 1)
                check(abs(got - want) < 1024, "%s: %d audio samples, the raw audio has %d" % (what, got, want))
            else:
                check(audio_bytes(out, raw_format) == raw, "%s: the audio is not the raw audio's bytes" % what)
            want_creation = "2024-03-01T08:30:00" if fmt == 5 else None
            got = creation_time(info)
            check((got or "")[:19] == (want_creation or "")[:19] and (got is None) == (want_creation is None),
                  "%s: creation_time %s, expected %s" % (what, got, want_creation))


# --- Streams packed from the samples, audio as long as the video ---------------

def test_packed():
    es = os.path.join(DATA, "cif_bitexact.m4v")  # 100 frames, no B-frames: 4 s
    seconds = 4
    mulaw = path("a.mulaw")
    s16le = path("a.s16le")
    with open(os.path.join(DATA, "audio_sine440_mulaw.raw"), "rb") as f:
        open(mulaw, "wb").write(f.read(8000 * seconds))
    with open(os.path.join(DATA, "audio_sine440_s16le.raw"), "rb") as f:
        open(s16le, "wb").write(f.read(16000 * seconds))
    for fmt in (1, 3, 4, 5, 6):
        for audio, encoding, raw_format in ((mulaw, 7, "mulaw"), (s16le, 1, "s16le")):
            src = pack(fmt, es, path("p%d_%s.bin" % (fmt, raw_format)), audio, encoding,
                       extra=["--start", "2024-05-06T07:08:09Z"] if fmt == 5 else [])
            raw = open(audio, "rb").read()
            for container in CONTAINERS:
                out = path("p%d_%s.%s" % (fmt, raw_format, container))
                what = "packed format %d, %s audio, %s" % (fmt, raw_format, container)
                remux(src, out)
                decodes_silently(out)
                info = probe(out)
                v, a = streams_of(info, "video"), streams_of(info, "audio")
                if not check(len(v) == 1 and len(a) == 1, "%s: streams" % what):
                    continue
                v, a = v[0], a[0]
                times = pts_times(v)
                check(len(times) == 100 and all(abs(t - k * FRAME) < 0.0015 for k, t in enumerate(times)),
                      "%s: video pts %s..." % (what, times[:5]))
                duration = float(info["format"]["duration"])
                check(abs(duration - seconds) < 0.05, "%s: duration %.3f, expected %d" % (what, duration, seconds))
                if container == "mp4":
                    # AAC: every sample comes back (give or take the encoder's last frame), in sync.
                    samples = decoded_s16(out)
                    check(abs(len(samples) - 8000 * seconds) < 1024, "%s: %d audio samples, expected %d" % (what, len(samples), 8000 * seconds))
                else:
                    # Copied: the very bytes of the raw audio.
                    got = audio_bytes(out, raw_format)
                    check(got == raw, "%s: audio differs from the raw input (%d bytes, expected %d)" % (what, len(got), len(raw)))
                starts = [float(s.get("start_time", "nan")) for s in (v, a)]
                check(all(abs(t) < 0.001 for t in starts), "%s: video and audio start at %s" % (what, starts))
                created = creation_time(info)
                if fmt == 5:
                    check((created or "").startswith("2024-05-06T07:08:09"), "%s: creation_time %s" % (what, created))
                else:
                    check(created is None, "%s: creation_time %s without a clock" % (what, created))


# --- The recorder's clock on packed streams whose true times are known ---------

def first_pts(stream):
    """Where the stream starts playing (AAC's priming, cut by the edit list, left out)."""
    return float(stream.get("start_time", "nan"))


def end_time(stream):
    ends = [float(p["pts_time"]) + float(p.get("duration_time", 0) or 0) for p in stream["packets"]]
    return max(ends) if ends else None


def test_timing():
    mulaw = path("t.mulaw")
    with open(os.path.join(DATA, "audio_sine440_mulaw.raw"), "rb") as f:
        open(mulaw, "wb").write(f.read(32000))
    # Sound starts with the picture and ends with it, in every container;
    # MOV puts no silence in front.
    for es, seconds in (("cif_bitexact.m4v", 4), ("d1_bitexact.m4v", 3), ("xvid_cif_bf2.m4v", 4)):
        audio = path("t%d.mulaw" % seconds)
        open(audio, "wb").write(open(mulaw, "rb").read()[: 8000 * seconds])
        for fmt in (1, 3, 4, 5):
            src = pack(fmt, os.path.join(DATA, es), path("t%d_%s.bin" % (fmt, es)), audio)
            for container in CONTAINERS:
                out = path("t%d_%s.%s" % (fmt, es, container))
                what = "%s packed as format %d, %s" % (es, fmt, container)
                remux(src, out)
                info = probe(out)
                v, a = streams_of(info, "video")[0], streams_of(info, "audio")[0]
                check(abs(first_pts(a) - first_pts(v)) < 0.0005,
                      "%s: first audio pts %.4f, first video pts %.4f" % (what, first_pts(a), first_pts(v)))
                frame = 1024 / 8000.0 if container == "mp4" else FRAME
                check(abs(end_time(a) - end_time(v)) <= frame + 0.0005,
                      "%s: audio ends at %.4f, video at %.4f" % (what, end_time(a), end_time(v)))
    # From a key frame on (--from at its time, a microsecond before, after):
    # the sound still starts with the picture, with every sample from the key
    # frame's time on, those the recorder wrote in front of it included.
    # In the blocks of format 5 the sound of a key frame's time may even lie
    # in front of the frame before it (cif_bitexact.m4v at 1.92 s).
    for es, fmt in [("d1_bitexact.m4v", f) for f in (1, 3, 4, 5)] + [("cif_bitexact.m4v", 5)]:
        whole = audio_bytes(path("t%d_%s.mkv" % (fmt, es)), "mulaw")
        for start, key in (("1.44", 1.44), ("1.439999", 0.96), ("1.440001", 1.44), ("1.92", 1.92)):
            out = path("t%d_%s_from%s.mkv" % (fmt, es, start))
            what = "%s packed as format %d, --from %s" % (es, fmt, start)
            remux(path("t%d_%s.bin" % (fmt, es)), out, "--from", start)
            info = probe(out)
            v, a = streams_of(info, "video")[0], streams_of(info, "audio")[0]
            check(abs(first_pts(a) - first_pts(v)) < 0.0005,
                  "%s: first audio pts %.4f, first video pts %.4f" % (what, first_pts(a), first_pts(v)))
            got = audio_bytes(out, "mulaw")
            check(got == whole[round(key * 8000):], "%s: %d audio samples, the recording holds %d from %.2f s" %
                  (what, len(got), len(whole) - round(key * 8000), key))

    # Block seconds a second off the VOP clock invent no gap, and damage no
    # B-VOP: every picture decodes, every pts is its own.
    xvid = os.path.join(DATA, "xvid_cif_bf2.m4v")
    for block_time in ("first-byte", "first-frame"):
        src = pack(5, xvid, path("x_%s.bin" % block_time), mulaw, extra=["--block-time", block_time])
        _, text, _ = run([ZRSP, "info", "--json", src])
        report = json.loads(text)
        what = "xvid with B-frames, blocks stamped at the %s" % block_time
        check(report["segments"] and len(report["segments"]) == 1, "%s: segments %s" % (what, report["segments"]))
        check(report["damagedFrames"] == 0 and report["gaps"] == 0,
              "%s: %s damaged frames, %s gaps" % (what, report["damagedFrames"], report["gaps"]))
        # The audio's place is a coarse check (B-frames move the frames around
        # it by a frame): nothing past the two frame intervals that would
        # anchor it anew.
        check(0 <= report.get("audioDrift", -1) <= 2 * FRAME and report.get("audioReanchors") == 0,
              "%s: audio drift %s, anchored anew %s times" % (what, report.get("audioDrift"), report.get("audioReanchors")))
        for container in CONTAINERS:
            out = path("x_%s.%s" % (block_time, container))
            remux(src, out)
            decodes_silently(out)
            info = probe(out)
            v = streams_of(info, "video")[0]
            shown = [float(p["pts_time"]) for p in v["packets"] if int(p["size"]) > 7]
            check(len(shown) == len(set(shown)) == 99, "%s, %s: %d pictures, %d distinct pts" %
                  (what, container, len(shown), len(set(shown))))
            _, counted, _ = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v",
                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", out])
            check(counted.strip() == b"99", "%s, %s: %s pictures decode" % (what, container, counted.strip()))

    # A recording cut inside a frame says so, and its export leaves the cut
    # frame out unless asked to keep it.
    for fmt in (4, 5):
        whole = pack(fmt, os.path.join(DATA, "cif_bitexact.m4v"), path("whole%d.bin" % fmt), mulaw)
        cut = path("cut%d.bin" % fmt)
        open(cut, "wb").write(open(whole, "rb").read()[:30000])
        _, text, _ = run([ZRSP, "info", cut])
        check(b"truncated:" in text and b"the last frame holds" in text, "format %d cut: info says %s" % (fmt, text[-300:]))
        _, text, _ = run([ZRSP, "info", "--json", cut])
        truncated = json.loads(text)["truncated"]
        check(truncated and truncated["media"] == "video" and truncated["heldBytes"] > 0,
              "format %d cut: --json says %s" % (fmt, truncated))
        counts = {}
        for keep in (False, True):
            out = path("cut%d%s.mkv" % (fmt, "_kept" if keep else ""))
            _, summary, err = remux(cut, out, *(["--keep-partial"] if keep else []))
            check(keep or "ends inside a frame" in summary.decode() + err,
                  "format %d cut: the remux says nothing of the cut frame: %s" % (fmt, summary + err.encode()))
            counts[keep] = len(streams_of(probe(out), "video")[0]["packets"])
            if not keep:
                decodes_silently(out)
        check(counts[True] == counts[False] + 1, "format %d cut: video packets %s" % (fmt, counts))

    # A pause in a MOV export is filled with silence of the track's own
    # codec: decoded, the gap lies at zero level whichever 8-bit codec the
    # audio is (mu-law's silence is 0xFF, A-law's 0xD5, unsigned 8-bit's 0x80).
    first = pack(5, os.path.join(DATA, "cif_bitexact.m4v"), path("short1.bin"), mulaw,
                 extra=["--start", "2024-03-01T08:00:00Z"])
    blocks = (os.path.getsize(os.path.join(DATA, "cif_bitexact.m4v")) + 1023) // 1024
    second = pack(5, os.path.join(DATA, "cif_bitexact.m4v"), path("short2.bin"), mulaw,
                  extra=["--start", "2024-03-01T08:00:10Z", "--first-block", str(blocks + 1)])
    paused = path("short_pause.bin")
    open(paused, "wb").write(open(first, "rb").read() + open(second, "rb").read())
    for codec in ("mulaw", "alaw", "u8"):
        out = path("pause_%s.mov" % codec)
        remux(paused, out, "--audio-codec", codec)
        samples = decoded_s16(out)
        # The first recording's 4 s, then 6 s of pause: look inside the pause.
        gap = samples[8000 * 5: 8000 * 9]
        check(len(gap) == 32000 and max(abs(x) for x in gap) <= 16,
              "%s: the pause decodes to level %s" % (codec, max((abs(x) for x in gap), default=None)))
        sound = samples[8000 * 1: 8000 * 3]
        check(max(abs(x) for x in sound) > 1000, "%s: the recording itself is silent" % codec)

    # --from on a 30000/1001 stream with 11025 Hz audio: the cut is converted
    # to each track's time base to the nearest tick. The key frames (every
    # tenth frame) lie at 1001/30000 s steps, which microseconds round: frame
    # 20 at 667333 us (20019.99 ticks), frame 40 at 1334667 us (14714.70
    # samples at 11025 Hz).
    ntsc = path("ntsc.m4v")
    run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=30000/1001", "-t", "3",
         "-c:v", "mpeg4", "-g", "10", "-bf", "0", "-f", "m4v", ntsc])
    raw11k = path("a11k.raw")
    open(raw11k, "wb").write(open(s16le_path(), "rb").read()[: 2 * 33075])
    src = pack(4, ntsc, path("ntsc4.bin"), raw11k, encoding=1, rate_code=3)
    for start, key in (("0.7", 20), ("1.34", 40)):
        key_us = round(key * 1001 / 30000 * 1e6)
        # MOV: video in the stream's own time base, audio placed by its count.
        for container in ("mov",):
            out = path("ntsc_%s.%s" % (start, container))
            _, summary, _ = remux(src, out, "--from", start)
            v = streams_of(probe(out), "video")[0]
            first = [int(p["pts"]) for p in v["packets"][:2]]
            check(first == [0, 1001], "--from %s, %s: video pts %s" % (start, container, first))
            written = int(summary.decode().split(" samples")[0].rsplit(" ", 1)[1])
            expected = 33075 - round(key_us * 11025 / 1e6)
            check(written == expected, "--from %s, %s: %d audio samples, expected %d" % (start, container, written, expected))

    # --manifest: the export as evidence, its hashes those of the files.
    import hashlib
    src = pack(5, os.path.join(DATA, "cif_bitexact.m4v"), path("evidence.bin"), mulaw,
               extra=["--start", "2024-05-06T07:08:09Z"])
    out, manifest = path("evidence.mkv"), path("evidence.json")
    remux(src, out, "--manifest", manifest, "--from", "2024-05-06T09:08:10+02:00", "--duration", "2")
    m = json.load(open(manifest))
    check(m["schema"] == "zrsp-remux-manifest/1" and m["tool"]["commandLine"][:2] == ["zrsp", "remux"],
          "manifest: %s" % m.get("tool"))
    for key, name in (("input", src), ("output", out)):
        data = open(name, "rb").read()
        check(m[key]["sha256"] == hashlib.sha256(data).hexdigest() and m[key]["size"] == len(data),
              "manifest: the %s's hash or size" % key)
    check(m["cut"]["asked"] == {"from": "2024-05-06T09:08:10+02:00", "to": None, "duration": "2"},
          "manifest: the cut asked %s" % m["cut"]["asked"])
    check(abs(m["cut"]["made"]["start"] - 0.96) < 1e-6 and abs(m["cut"]["made"]["duration"] - 2.04) < 0.05,
          "manifest: the cut made %s" % m["cut"]["made"])
    check(len(m["segments"]) == 1 and m["segments"][0]["videoFrames"] == 100 and m["gaps"] == 0,
          "manifest: segments %s" % m["segments"])
    for bad in (["--manifest", manifest, src, "-"], ["--manifest", out, src, out]):
        status, _, _ = run([ZRSP, "remux"] + bad, check_status=None)
        check(status == 2, "remux %s: exit %d, expected 2" % (" ".join(bad), status))

    # The padding of the last block is left out of the last frame: ffmpeg
    # decodes the export without a word.
    for pad in ("0", "0xff"):
        src = pack(5, os.path.join(DATA, "cif_bitexact.m4v"), path("pad%s.bin" % pad), mulaw,
                   extra=["--tail-padding", pad])
        _, text, _ = run([ZRSP, "info", "--json", src])
        padding = json.loads(text)["trailingPaddingBytes"]
        check(padding > 0, "padding %s: %d bytes left out" % (pad, padding))
        for container in CONTAINERS:
            out = path("pad%s.%s" % (pad, container))
            remux(src, out)
            decodes_silently(out)


# --- A recording with a pause of an hour -----------------------------------------

def pause_recording():
    """Two format 5 recordings of 4 s, one hour apart, joined with consecutive block numbers."""
    es = os.path.join(DATA, "cif_bitexact.m4v")
    audio = path("a4.mulaw")
    with open(os.path.join(DATA, "audio_sine440_mulaw.raw"), "rb") as f:
        open(audio, "wb").write(f.read(32000))
    blocks = (os.path.getsize(es) + 1023) // 1024
    first = pack(5, es, path("first.bin"), audio, extra=["--start", "2024-03-01T08:00:00Z"])
    second = pack(5, es, path("second.bin"), audio,
                  extra=["--start", "2024-03-01T09:00:00Z", "--first-block", str(blocks + 1)])
    joined = path("pause.bin")
    with open(joined, "wb") as out:
        for part in (first, second):
            out.write(open(part, "rb").read())
    return joined


def test_pause():
    src = pause_recording()
    for container in CONTAINERS:
        for gaps, resume in (("keep", 3600.0), ("close", 4.0)):
            out = path("pause_%s.%s" % (gaps, container))
            what = "pause, gaps %s, %s" % (gaps, container)
            _, text, _ = remux(src, out, "--gaps", gaps)
            decodes_silently(out)
            info = probe(out)
            v, a = streams_of(info, "video")[0], streams_of(info, "audio")[0]
            times = pts_times(v)
            check(len(times) == 200, "%s: %d video packets" % (what, len(times)))
            after = times[100:]
            check(abs(times[99] - 3.96) < 0.0015 and abs(after[0] - resume) < 0.0015,
                  "%s: video around the pause at %.3f and %.3f, expected 3.960 and %.3f" % (what, times[99], after[0], resume))
            check(all(abs(t - (resume + k * FRAME)) < 0.0015 for k, t in enumerate(after)), "%s: video after the pause" % what)
            duration = float(info["format"]["duration"])
            check(abs(duration - (resume + 4)) < 0.05, "%s: duration %.3f" % (what, duration))
            check(creation_time(info).startswith("2024-03-01T08:00:00"), "%s: creation_time %s" % (what, creation_time(info)))
            # A/V drift: where the sound comes back after the pause, against the video.
            if container == "mkv":
                audio_after = [t for t in pts_times(a) if t > 3.99]
                drift = abs(audio_after[0] - after[0]) if audio_after else None
                check(drift is not None and drift < 0.040, "%s: audio resumes %s s off the video" % (what, drift))
            elif gaps == "keep":
                samples = decoded_s16(out)
                loud = first_loud_sample(samples, start=int(4.2 * 8000))
                drift = abs(loud / 8000.0 - resume) if loud is not None else None
                # The sine starts at full level; AAC smears its onset over one frame of 1024 samples.
                limit = 0.040 if container == "mov" else 1024 / 8000.0
                check(drift is not None and drift <= limit, "%s: audio resumes %s s off the video" % (what, drift))
            if container != "mkv":
                total = len(decoded_s16(out)) / 8000.0
                check(abs(total - (resume + 4)) < 0.2, "%s: %.3f s of audio" % (what, total))
            if gaps == "keep":
                check(b"gaps: 1 gap" in text, "%s: the pause is not reported: %s" % (what, text.decode()))


# --- Options -----------------------------------------------------------------------

def test_options():
    sample = os.path.join(SAMPLES, "format5_cif_bf2_mulaw.bin")
    src = pause_recording()

    # --clock-track: one cue a second, with the recorder's time.
    for container, codec in (("mkv", "subrip"), ("mov", "mov_text"), ("mp4", "mov_text")):
        out = path("clock." + container)
        remux(src, out, "--clock-track")
        decodes_silently(out)
        subs = streams_of(probe(out), "subtitle")
        if not check(len(subs) == 1 and subs[0]["codec_name"] == codec, "clock track in %s: %s" % (container, subs)):
            continue
        tags = {k.lower(): v for k, v in subs[0].get("tags", {}).items()}
        check("recorder clock" in (tags.get("title"), tags.get("handler_name")),
              "clock track in %s: titled %s" % (container, tags))
        _, srt, _ = run(["ffmpeg", "-v", "error", "-nostdin", "-i", out, "-map", "0:s", "-f", "srt", "-"])
        text = srt.decode()
        cues = [line for line in text.splitlines() if "2024-03-01" in line]
        check(len(cues) == 8, "clock track in %s: %d cues, expected 8" % (container, len(cues)))
        check("2024-03-01 08:00:00" in text and "2024-03-01 09:00:03" in text, "clock track in %s: %s" % (container, text[:300]))
        check("01:00:00,000 --> 01:00:01,000" in text, "clock track in %s: the cue after the pause: %s" % (container, text[-400:]))

    # --from/--to: a range in wall-clock time, starting at a key frame.
    for container in CONTAINERS:
        out = path("range." + container)
        remux(src, out, "--from", "2024-03-01T09:00:01.5Z", "--to", "2024-03-01T09:00:03Z")
        decodes_silently(out)
        info = probe(out)
        v = streams_of(info, "video")[0]
        check("K" in v["packets"][0]["flags"], "range, %s: the first frame is not a key frame" % container)
        times = sorted(pts_times(v))
        check(abs(times[0]) < 0.0015, "range, %s: starts at %.3f" % (container, times[0]))
        created = creation_time(info)
        # The key frame at or before 09:00:01.5 (one every 12 frames: 09:00:01.44);
        # MOV and MP4 keep whole seconds.
        want = "2024-03-01T09:00:01.44" if container == "mkv" else "2024-03-01T09:00:01"
        check(created.startswith(want), "range, %s: creation_time %s" % (container, created))
        duration = float(info["format"]["duration"])
        check(abs(duration - 1.56) < 0.05, "range, %s: duration %.3f, expected 1.56" % (container, duration))
    # A range of libxvid's stream in MOV: the empty VOPs counted are those
    # of the range, the ones Matroska keeps beside the frames both write.
    xvid = os.path.join(SAMPLES, SAMPLE_FILES[3][0])
    counts = {}
    for container in ("mkv", "mov"):
        _, text, _ = remux(xvid, path("xvid_range." + container), "--to", "2")
        counts[container] = len(streams_of(probe(path("xvid_range." + container)), "video")[0]["packets"])
        if container == "mov":
            told = [line for line in text.decode().splitlines() if "empty VOPs left out" in line]
            left_out = counts["mkv"] - counts["mov"]
            check(told and ("%d empty VOPs left out" % left_out) in told[0],
                  "--to 2, MOV: %s, expected %d empty VOPs left out" % (told, left_out))

    # Offsets from the start, across the pause.
    out = path("offsets.mkv")
    remux(src, out, "--from", "2", "--to", "3601")
    times = sorted(pts_times(streams_of(probe(out), "video")[0]))
    # From the key frame at 1.92 s to 4 s, then 3600 s to 3601 s.
    check(len(times) == 52 + 25 and abs(times[0]) < 0.0015, "range by offsets: %d frames, expected 77" % len(times))

    # The output does not depend on how the library is fed: the same bytes
    # whatever the chunks.
    for fmt in (1, 5):
        src = os.path.join(SAMPLES, SAMPLE_FILES[fmt][0])
        remux(src, path("chunks_default.mkv"))
        want = open(path("chunks_default.mkv"), "rb").read()
        for chunk in ("1000", "random:7"):
            remux(src, path("chunks.mkv"), "--chunk", chunk)
            check(open(path("chunks.mkv"), "rb").read() == want, "format %d, --chunk %s: other bytes" % (fmt, chunk))

    # --no-audio, --audio-codec.
    remux(sample, path("noaudio.mkv"), "--no-audio")
    info = probe(path("noaudio.mkv"))
    check([s["codec_type"] for s in info["streams"]] == ["video"], "--no-audio: %s" % [s["codec_name"] for s in info["streams"]])
    for codec, name in (("alaw", "pcm_alaw"), ("u8", "pcm_u8")):
        out = path("codec_%s.mov" % codec)
        remux(sample, out, "--audio-codec", codec)
        a = streams_of(probe(out), "audio")
        check(a and a[0]["codec_name"] == name, "--audio-codec %s: %s" % (codec, a and a[0]["codec_name"]))

    # Rates AAC lacks are resampled for MP4 (4000 to 8000 Hz, 20000 to 22050),
    # every second of the audio kept.
    for rate_code, rate, encoded in ((1, 4000, 8000), (5, 20000, 22050)):
        src = pack(4, os.path.join(DATA, "cif_bitexact.m4v"), path("rate%d.bin" % rate), s16le_path(), 1, rate_code)
        out = path("rate%d.mp4" % rate)
        _, text, _ = remux(src, out)
        decodes_silently(out)
        a = streams_of(probe(out), "audio")
        seconds = os.path.getsize(s16le_path()) / 2.0 / rate
        got = len(decoded_s16(out)) / float(encoded)
        check(a and a[0]["codec_name"] == "aac" and int(a[0]["sample_rate"]) == encoded and abs(got - seconds) < 0.2,
              "%d Hz to MP4: %s, %.2f s of audio, expected %.2f" % (rate, a and a[0]["sample_rate"], got, seconds))
        check(("at %d Hz" % encoded).encode() in text, "%d Hz to MP4: no note of the resampling: %s" % (rate, text.decode()))

    # --start gives a recording without a clock its date.
    out = path("start.mp4")
    remux(os.path.join(SAMPLES, "format4_d1_mulaw.bin"), out, "--start", "2023-07-08T09:10:11Z", "--clock-track")
    check((creation_time(probe(out)) or "").startswith("2023-07-08T09:10:11"), "--start: creation_time %s" % creation_time(probe(out)))

    # Format 3's time codes give the time of day; the date comes from --start.
    time_coded = pack(3, os.path.join(DATA, "cif_userdata.m4v"), path("timecoded.bin"))
    for start, created, first_cue in ((None, None, "00:00:00"), ("2024-03-01T17:00:00Z", "2024-03-01T00:00:00", "2024-03-01 00:00:00")):
        out = path("timecoded.mkv")
        remux(time_coded, out, "--clock-track", *(["--start", start] if start else []))
        got = creation_time(probe(out))
        check((got or "")[:19] == (created or "") and (got is None) == (created is None),
              "time codes, --start %s: creation_time %s, expected %s" % (start, got, created))
        _, srt, _ = run(["ffmpeg", "-v", "error", "-nostdin", "-i", out, "-map", "0:s", "-f", "srt", "-"])
        lines = srt.decode().splitlines()
        check(len(lines) > 2 and lines[2] == first_cue, "time codes, --start %s: first cue %s" % (start, lines[:3]))

    # Audio alone: its track, and with --start the clock track and creation_time.
    audio_only = path("audio_only.bin")
    run([ZRSP, "pack", "--format", "6", "--audio", os.path.join(DATA, "audio_sine440_mulaw.raw"),
         "--audio-encoding", "7", "--audio-rate-code", "2", audio_only])
    for container in CONTAINERS:
        out = path("audio_only." + container)
        remux(audio_only, out, "--clock-track", "--start", "2024-01-02T03:04:05Z")
        decodes_silently(out)
        info = probe(out)
        kinds = sorted(s["codec_type"] for s in info["streams"])
        check(kinds == ["audio", "subtitle"], "audio alone, %s: streams %s" % (container, kinds))
        check((creation_time(info) or "").startswith("2024-01-02T03:04:05"), "audio alone, %s: creation_time %s" % (container, creation_time(info)))
        # (MOV and MP4 put an empty sample of no duration where a text track
        # has no text before the next packet of any track: not cues.)
        cues = [p for p in streams_of(info, "subtitle")[0]["packets"] if int(p["size"]) > 2]
        check(len(cues) == 10, "audio alone, %s: %d cues, expected 10" % (container, len(cues)))

    # To stdout: Matroska that a player reads from a pipe; MP4 fragmented.
    for fmt, name in (("", "matroska,webm"), ("mp4", "mov,mp4,m4a,3gp,3g2,mj2")):
        args = [ZRSP, "remux"] + (["-f", fmt] if fmt else []) + [sample, "-"]
        producer = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        result = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-count_packets",
                                 "-show_streams", "-"], stdin=producer.stdout, stdout=subprocess.PIPE)
        producer.stdout.close()
        check(producer.wait() == 0, "remux to stdout %s: exit status" % (fmt or "mkv"))
        info = json.loads(result.stdout or b"{}")
        check(info.get("format", {}).get("format_name") == name, "stdout %s: %s" % (fmt or "mkv", info.get("format")))
        v = [s for s in info.get("streams", []) if s["codec_type"] == "video"]
        check(v and int(v[0]["nb_read_packets"]) == 75, "stdout %s: video packets %s" % (fmt or "mkv", v and v[0]["nb_read_packets"]))

    # An audio stream that begins in the middle (its parameters change): read
    # from a file it gets a track of its own; from a pipe it is left out, with a note.
    es = os.path.join(DATA, "cif_bitexact.m4v")
    part1 = pack(4, es, path("rate1.bin"), os.path.join(DATA, "audio_sine440_s16le.raw"), 1, 2)
    part2 = pack(4, es, path("rate2.bin"), os.path.join(DATA, "audio_sine440_s16le.raw"), 1, 4)
    joined = path("rates.bin")
    with open(joined, "wb") as out:
        out.write(open(part1, "rb").read() + open(part2, "rb").read())
    out = path("rates.mkv")
    remux(joined, out)
    rates = sorted(int(s["sample_rate"]) for s in streams_of(probe(out), "audio"))
    check(rates == [8000, 16000], "a late audio stream, from a file: audio tracks at %s" % rates)
    _, text, _ = run([ZRSP, "remux", "-", out], pipe_from=joined)
    rates = sorted(int(s["sample_rate"]) for s in streams_of(probe(out), "audio"))
    check(rates == [8000] and b"left out" in text, "a late audio stream, from a pipe: %s, %s" % (rates, text.decode()))


# --- Bad input and bad command lines ------------------------------------------------

def expect_failure(args, status, what, stdin=None, pipe_from=None):
    code, _, err = run([ZRSP, "remux"] + args, stdin=stdin, check_status=status, pipe_from=pipe_from)
    lines = err.strip().splitlines()
    check(len(lines) == 1 and lines[0].startswith("zrsp: "), "%s: not a one-line error: %r" % (what, err))


def leftovers(directory):
    return sorted(os.listdir(directory))


def test_errors():
    sample = os.path.join(SAMPLES, "format4_d1_mulaw.bin")
    outdir = path("out")
    os.mkdir(outdir)
    junk = path("junk.bin")
    open(junk, "wb").write(b"this is not a recording\n" * 400)
    empty = path("empty.bin")
    open(empty, "wb").close()
    for args, status, what in (
        ([junk, os.path.join(outdir, "x.mkv")], 4, "no known format"),
        ([empty, os.path.join(outdir, "x.mp4")], 4, "an empty input"),
        ([path("missing.bin"), os.path.join(outdir, "x.mkv")], 3, "a missing input"),
        ([sample, os.path.join(outdir, "x.avi")], 2, "an unknown extension"),
        (["-f", "avi", sample, os.path.join(outdir, "x.mkv")], 2, "an unknown format"),
        ([sample, os.path.join(outdir, "no", "such", "dir.mkv")], 5, "an output that cannot be created"),
        (["--gaps", "sometimes", sample, os.path.join(outdir, "x.mkv")], 2, "a bad --gaps"),
        (["--from", "yesterday", sample, os.path.join(outdir, "x.mkv")], 2, "a bad --from"),
        (["--from", "3", "--to", "2", sample, os.path.join(outdir, "x.mkv")], 2, "a range that ends before it starts"),
        (["--from", "9999", sample, os.path.join(outdir, "x.mkv")], 2, "a range after the end"),
        (["--audio-codec", "s16le", sample, os.path.join(outdir, "x.mkv")], 2, "a bad --audio-codec"),
    ):
        expect_failure(args, status, what)
    # A range that ends where the recording starts, or before, selects
    # nothing: an error, scanned or read once from a pipe, and no file.
    timed = os.path.join(SAMPLES, SAMPLE_FILES[5][0])  # from 2024-03-01T08:30:00Z
    for args, what in ((["--to", "0"], "a range that ends where the recording starts"),
                       (["--to", "2024-03-01T08:00:00Z"], "a range that ends before the recording"),
                       (["--from", "2024-03-01T07:00:00Z", "--to", "2024-03-01T08:00:00Z"], "a range before the recording")):
        expect_failure(args + [timed, os.path.join(outdir, "x.mkv")], 2, what)
    expect_failure(["--to", "2024-03-01T08:00:00Z", "-", os.path.join(outdir, "x.mkv")], 2,
                   "a range that ends before the recording, from a pipe", pipe_from=timed)
    # Nothing to write: a recording of audio alone without its audio.
    audio_only = path("audio_only.bin")
    run([ZRSP, "pack", "--format", "6", "--audio", os.path.join(DATA, "audio_sine440_mulaw.raw"),
         "--audio-encoding", "7", "--audio-rate-code", "2", audio_only])
    expect_failure(["--no-audio", audio_only, os.path.join(outdir, "x.mkv")], 4, "nothing to write")
    check(leftovers(outdir) == [], "failed runs left files behind: %s" % leftovers(outdir))

    # The start of a range needs a file to seek in.
    expect_failure(["--from", "1", "-", os.path.join(outdir, "x.mkv")], 2, "--from on a pipe", pipe_from=sample)

    # Not Matroska onto a terminal.
    import pty
    controller, terminal = pty.openpty()
    result = subprocess.run([ZRSP, "remux", sample, "-"], stdout=terminal, stderr=subprocess.PIPE)
    os.close(terminal)
    os.close(controller)
    check(result.returncode == 2 and result.stderr.decode().startswith("zrsp: stdout is a terminal"),
          "remux to a terminal: exit %d, %r" % (result.returncode, result.stderr))

    # The output must not be the input, by any name.
    copy = path("copy.bin")
    shutil.copy(sample, copy)
    link = path("link.mkv")
    os.symlink(copy, link)
    before = open(copy, "rb").read()
    expect_failure([copy, link], 2, "the output is the input")
    with open(copy, "rb") as pipe_in:
        expect_failure(["-", copy], 2, "the output is the input on stdin", stdin=pipe_in)
    check(open(copy, "rb").read() == before, "the input was changed")

    # Interrupted: nothing under the name, no temporary file.
    out = os.path.join(outdir, "interrupted.mp4")
    # The input is a pipe that stays open: the run is still going when the signal comes.
    read_end, write_end = os.pipe()
    proc = subprocess.Popen([ZRSP, "remux", "-", out], stdin=read_end, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(read_end)
    feeder = threading.Thread(target=lambda: os.write(write_end, open(sample, "rb").read()))
    feeder.start()
    time.sleep(1.0)
    proc.send_signal(signal.SIGINT)
    proc.wait()
    feeder.join()
    os.close(write_end)
    check(leftovers(outdir) == [], "an interrupted run left %s" % leftovers(outdir))

    # A recording cut off in the middle is written as far as it goes.
    cut = path("cut.bin")
    open(cut, "wb").write(open(sample, "rb").read()[: os.path.getsize(sample) // 2])
    remux(cut, os.path.join(outdir, "cut.mov"))
    decodes_silently(os.path.join(outdir, "cut.mov"))


# --- Packets interleaved in the file -------------------------------------------------

def file_order_lag(out):
    """How far, in seconds, an audio or video packet in the file lies behind
    the latest start of those before it (by position): 0 for a file in time
    order. Demuxers split long packets (MOV's PCM chunks) and fragments hold
    each track's run of samples, so a well interleaved file still shows up to
    about a second. (MOV and MP4 write the empty text sample that ends a cue
    where the next cue comes, which may be an hour later: text is left out.)"""
    _, text, _ = run(["ffprobe", "-v", "error", "-print_format", "json", "-show_entries",
                      "packet=codec_type,pos,pts_time", "-show_packets", out])
    packets = [p for p in json.loads(text).get("packets", [])
               if "pos" in p and "pts_time" in p and p.get("codec_type") in ("audio", "video")]
    packets.sort(key=lambda p: int(p["pos"]))
    latest, lag = None, 0.0
    for p in packets:
        t = float(p["pts_time"])
        if latest is not None:
            lag = max(lag, latest - t)
        latest = t if latest is None else max(latest, t)
    return lag, len(packets)


def test_interleave():
    """Packets of all tracks lie in the file in time order, within a second
    and a half: written as they come, the audio that a recording holds ahead
    of its video, and the silence that fills a lost stretch, end up seconds
    away from the video they play with."""
    sample = os.path.join(SAMPLES, "format5_cif_bf2_mulaw.bin")
    data = open(sample, "rb").read()
    lost = path("lost.bin")  # a fifth of the recording lost after its first third
    open(lost, "wb").write(data[: len(data) // 3] + data[len(data) // 3 + len(data) // 5:])
    sources = {"sample": sample, "lost": lost, "pause": pause_recording()}
    for name, src in sources.items():
        for container in CONTAINERS:
            outputs = []
            out = path("il_%s.%s" % (name, container))
            remux(src, out, "--clock-track")
            outputs.append(out)
            if container != "mov":  # to a pipe: Matroska as it is, MP4 fragmented
                piped = path("il_%s_pipe.%s" % (name, container))
                with open(piped, "wb") as f:
                    code = subprocess.run([ZRSP, "remux", "-f", container, src, "-"], stdout=f,
                                          stderr=subprocess.DEVNULL).returncode
                check(code == 0, "%s to a pipe as %s: exit %d" % (name, container, code))
                outputs.append(piped)
            for o in outputs:
                lag, count = file_order_lag(o)
                check(count > 100, "%s: %d packets with a position" % (o, count))
                check(lag <= 1.5, "%s: a packet lies %.3f s behind the one before it in the file" % (o, lag))


try:
    {"samples": test_samples, "packed": test_packed, "pause": test_pause, "options": test_options,
     "errors": test_errors, "timing": test_timing, "interleave": test_interleave}[GROUP]()
finally:
    shutil.rmtree(WORK, ignore_errors=True)
if FAILURES:
    print("%d check(s) failed" % len(FAILURES), file=sys.stderr)
    sys.exit(1)
print("all checks passed")
