#!/usr/bin/python3
"""zrsp.exe remux under Wine against the Linux build of the same sources.

Every bundled sample and a packed stream of every format (with 8-bit mu-law
and 16-bit PCM audio), and two recordings joined into one, are remuxed to
Matroska, MOV and MP4 by both builds.
The Linux ffprobe must read the same streams and codecs in both outputs and
the same packets: count, stream, pts, dts, duration and key flag, and for
every stream copied unchanged (video, G.711 and PCM audio, the clock track)
the same bytes. MP4's AAC is encoded by each build's own libavcodec, in
floating point, so its bytes may differ in the last bits; its timing may
not. ffmpeg decodes every Windows output without a word, and zrsp.exe prints
the same summary and exit status as the Linux build.

usage: remux_against_native_test.py WINE ZRSP_EXE NATIVE_ZRSP SAMPLES_DIR DATA_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

WINE, EXE, NATIVE, SAMPLES, DATA = sys.argv[1:6]
CONTAINERS = ("mkv", "mov", "mp4")
FAILURES = []


def fail(message):
    FAILURES.append(message)
    print("FAIL: " + message, file=sys.stderr)


def run(args, cwd, stdout=None):
    """Runs a build of zrsp; stdout and stderr go through files, not pipes,
    since Wine's helper processes inherit them and keep a pipe open for
    seconds after the program has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run(args, cwd=cwd, stdout=stdout or out, stderr=err, timeout=300)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, result.returncode, None if stdout else out.read(), err.read())


def probe(path):
    """Streams and packets as Linux's ffprobe reads them."""
    result = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_packets", "-show_data_hash",
                             "sha256", "-of", "json", path], capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        return None, result.stderr.strip()
    info = json.loads(result.stdout)
    streams = []
    for s in info.get("streams", []):
        fields = ["index", "codec_type", "codec_name", "codec_tag_string", "width", "height",
                  "sample_rate", "channels", "time_base"]
        streams.append({k: s.get(k) for k in fields})
    transcoded = {s["index"] for s in info.get("streams", []) if s.get("codec_name") == "aac"}
    packets = []
    for p in info.get("packets", []):
        packet = {k: p.get(k) for k in ("stream_index", "pts", "dts", "duration", "flags")}
        if p.get("stream_index") not in transcoded:
            packet["size"] = p.get("size")
            packet["data_hash"] = p.get("data_hash")
        packets.append(packet)
    return {"streams": streams, "packets": packets}, None


def compare(what, windows_file, linux_file):
    got, error = probe(windows_file)
    if got is None:
        fail("%s: ffprobe cannot read zrsp.exe's output: %s" % (what, error))
        return
    want, error = probe(linux_file)
    if want is None:
        fail("%s: ffprobe cannot read the Linux build's output: %s" % (what, error))
        return
    if got["streams"] != want["streams"]:
        fail("%s: streams differ:\n  zrsp.exe %s\n  Linux    %s" % (what, got["streams"], want["streams"]))
    if not got["packets"]:
        fail("%s: no packets" % what)
    if len(got["packets"]) != len(want["packets"]):
        fail("%s: %d packets, the Linux build's output %d" % (what, len(got["packets"]), len(want["packets"])))
    for n, (g, w) in enumerate(zip(got["packets"], want["packets"])):
        if g != w:
            fail("%s: packet %d differs:\n  zrsp.exe %s\n  Linux    %s" % (what, n, g, w))
            break
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", windows_file, "-f", "null", "-"],
                            capture_output=True, text=True, timeout=300)
    if decode.returncode != 0 or decode.stdout or decode.stderr:
        fail("%s: ffmpeg -v error decoding zrsp.exe's output: status %d, %s" %
             (what, decode.returncode, (decode.stdout + decode.stderr).strip()[:500]))


def remux_both(what, sources, name, options, work):
    """Remuxes with both builds, each into its own folder under the same name."""
    outputs = []
    results = []
    for tool, folder in (([WINE, EXE], "windows"), ([NATIVE], "linux")):
        directory = os.path.join(work, folder)
        results.append(run(tool + ["remux"] + options + sources + [name], directory))
        outputs.append(os.path.join(directory, name))
    win, linux = results
    if win.returncode != linux.returncode:
        fail("%s: zrsp.exe exit %d (%s), the Linux build %d" %
             (what, win.returncode, win.stderr.decode(errors="replace").strip(), linux.returncode))
        return None
    if win.stdout != linux.stdout:
        fail("%s: summaries differ:\n%s\n%s" % (what, win.stdout.decode(errors="replace"),
                                                linux.stdout.decode(errors="replace")))
    if win.returncode != 0:
        fail("%s: both builds failed: %s" % (what, linux.stderr.decode(errors="replace").strip()))
        return None
    return outputs


def packed_streams(work):
    """A stream of every format, packed by the Linux build: 4 s of video and
    of mu-law or 16-bit PCM audio."""
    es = os.path.join(DATA, "cif_bitexact.m4v")
    audio = {}
    for raw, bytes_per_second, encoding in (("mulaw", 8000, "7"), ("s16le", 16000, "1")):
        with open(os.path.join(DATA, "audio_sine440_%s.raw" % raw), "rb") as f:
            data = f.read(bytes_per_second * 4)
        audio[raw] = (os.path.join(work, "a." + raw), encoding)
        with open(audio[raw][0], "wb") as f:
            f.write(data)
    streams = []
    for fmt in (1, 3, 4, 5, 6):
        for raw, (path, encoding) in audio.items():
            out = os.path.join(work, "p%d_%s.bin" % (fmt, raw))
            packed = subprocess.run([NATIVE, "pack", "--format", str(fmt), "--video", es, "--audio", path,
                                     "--audio-encoding", encoding, "--audio-rate-code", "2",
                                     "--start", "2024-05-06T07:08:09Z", out], capture_output=True, timeout=300)
            if packed.returncode != 0:
                fail("pack --format %d with %s audio: %s" % (fmt, raw, packed.stderr.decode(errors="replace")))
                continue
            streams.append(("packed format %d, %s" % (fmt, raw), [out], []))
    # Two recordings of one camera an hour apart, joined on the recorder's
    # clock (times rescaled without 128-bit integers on 32-bit Windows).
    later = os.path.join(work, "p5_later.bin")
    packed = subprocess.run([NATIVE, "pack", "--format", "5", "--video", es, "--audio", audio["mulaw"][0],
                             "--audio-encoding", "7", "--audio-rate-code", "2",
                             "--start", "2024-05-06T08:08:09Z", later], capture_output=True, timeout=300)
    if packed.returncode != 0:
        fail("pack of the later recording: %s" % packed.stderr.decode(errors="replace"))
    else:
        streams.append(("two recordings joined", [os.path.join(work, "p5_mulaw.bin"), later], ["--clock-track"]))
    return streams


def main():
    for tool in ("ffprobe", "ffmpeg"):
        if shutil.which(tool) is None:
            sys.exit("FAIL: %s is missing (scripts/install-deps.sh installs ffmpeg)" % tool)
    work = tempfile.mkdtemp(prefix="zrsp-win-remux.")
    try:
        for folder in ("windows", "linux"):
            os.mkdir(os.path.join(work, folder))
        inputs = []
        for name in sorted(os.listdir(SAMPLES)):
            if name.endswith(".bin"):
                # The samples with their clock track: SubRip in Matroska, timed text in MOV and MP4.
                inputs.append(("sample " + name, [os.path.join(SAMPLES, name)], ["--clock-track"]))
        if not inputs:
            fail("no samples in " + SAMPLES)
        inputs += packed_streams(work)
        for what, source, options in inputs:
            for container in CONTAINERS:
                name = "out." + container
                outputs = remux_both("%s to %s" % (what, container), source, name, options, work)
                if outputs:
                    compare("%s to %s" % (what, container), *outputs)
                for folder in ("windows", "linux"):
                    path = os.path.join(work, folder, name)
                    if os.path.exists(path):
                        os.remove(path)

        # To a pipe: Matroska unchanged, and MP4 fragmented, as on Linux.
        source = os.path.join(SAMPLES, "format4_d1_mulaw.bin")
        for container in ("mkv", "mp4"):
            what = "%s to stdout as %s" % (os.path.basename(source), container)
            files = []
            for tool, folder in (([WINE, EXE], "windows"), ([NATIVE], "linux")):
                path = os.path.join(work, folder, "piped." + container)
                with open(path, "wb") as out:
                    result = run(tool + ["remux", "-f", container, source, "-"], work, stdout=out)
                if result.returncode != 0:
                    fail("%s (%s): exit %d, %s" % (what, folder, result.returncode, result.stderr.decode(errors="replace")))
                files.append(path)
            if container == "mkv" and open(files[0], "rb").read() != open(files[1], "rb").read():
                fail(what + ": zrsp.exe wrote other bytes than the Linux build")
            compare(what, *files)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES), file=sys.stderr)
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
