#!/usr/bin/python3
"""zrsp remux --h264 against ffprobe, ffmpeg and a real browser: H.264 and
AAC with the recording's frames and duration, the index in front, frames
that do not decode counted, the recorder's clock drawn on the pictures as
libavfilter's drawtext draws that text, and headless Chromium playing the
file to its end from a server on 127.0.0.1.

Usage: h264_test.py ZRSP SAMPLES_DIR GROUP [ARTIFACTS_DIR]
GROUP: encode | clock | browser
"""
import calendar
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ZRSP, SAMPLES, GROUP = sys.argv[1:4]
ARTIFACTS = sys.argv[4] if len(sys.argv) > 4 else None
WORK = tempfile.mkdtemp(prefix="zrsp-h264-")
FAILURES = []
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
DATA = os.path.join(SAMPLES, "..", "tests", "data")  # the real streams the samples were packed from


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    FAILURES.append(message)


def check(condition, message):
    if not condition:
        fail(message)
    return condition


def run(args, status=0):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if status is not None and result.returncode != status:
        fail("exit %d, expected %d: %s: %s" % (result.returncode, status, " ".join(args),
                                               result.stderr.decode(errors="replace")[:400]))
    return result.returncode, result.stdout, result.stderr.decode(errors="replace")


def path(name):
    return os.path.join(WORK, name)


def sample(name):
    return os.path.join(SAMPLES, name)


def remux(src, out, *options, status=0):
    return run([ZRSP, "remux"] + list(options) + [src, out], status=status)


def probe(out):
    _, text, _ = run(["ffprobe", "-v", "error", "-count_frames", "-print_format", "json", "-show_format",
                      "-show_streams", out])
    return json.loads(text)


def recorded_frames(src):
    """Video frames of the recording, as zrsp info counts them."""
    _, text, _ = run([ZRSP, "info", "--json", src])
    info = json.loads(text)
    return info["videoKeyFrames"] + info["videoOtherFrames"]


def left_out(summary, what):
    match = re.search(r"(\d+) %s" % what, summary)
    return int(match.group(1)) if match else 0


def gray_frame(video, index, width, height, vf=None):
    """Frame `index` (in presentation order) as 8-bit gray bytes."""
    chain = "select=eq(n\\,%d)" % index + ("," + vf if vf else "") + ",format=gray"
    _, data, _ = run(["ffmpeg", "-v", "error", "-nostdin", "-i", video, "-vf", chain, "-frames:v", "1",
                      "-f", "rawvideo", "-"])
    check(len(data) == width * height, "%s frame %d: %d bytes" % (video, index, len(data)))
    return data


def mean_square(a, b, width, rows):
    """Mean squared difference of the first `rows` rows of two gray pictures."""
    n = width * rows
    return sum((a[i] - b[i]) ** 2 for i in range(n)) / n


# --- Encode ------------------------------------------------------------------------

def test_encode():
    for name in ("format4_d1_mulaw.bin", "format5_cif_bf2_mulaw.bin", "format3_xvid_s16le.bin",
                 "format1_cif_mulaw.bin"):
        src = sample(name)
        for container in ("mp4", "mkv"):
            out = path(name + "." + container)
            _, summary, _ = remux(src, out, "--h264")
            summary = summary.decode()
            info = probe(out)
            video = [s for s in info["streams"] if s["codec_type"] == "video"]
            audio = [s for s in info["streams"] if s["codec_type"] == "audio"]
            if not check(len(video) == 1 and video[0]["codec_name"] == "h264", "%s: video %s" % (out, video)):
                continue
            check(len(audio) == 1 and audio[0]["codec_name"] == "aac", "%s: audio %s" % (out, audio))
            # Every picture the recording holds (empty VOPs hold none) decodes.
            want = recorded_frames(src) - left_out(summary, "empty VOPs? left out")
            check(int(video[0]["nb_read_frames"]) == want,
                  "%s: %s pictures, the recording holds %d" % (out, video[0]["nb_read_frames"], want))
            check("did not decode" not in summary, "%s: %s" % (out, summary))
            # Ten seconds of audio and the video within them, as in the copy.
            duration = float(info["format"]["duration"])
            # (Matroska keeps the AAC encoder's padding: up to a frame of 128 ms more.)
            check(-0.05 < duration - 10.0 < (0.05 if container == "mp4" else 0.2), "%s: %.3f s" % (out, duration))
            copy = path(name + ".copy." + container)
            remux(src, copy)
            copied = [s for s in probe(copy)["streams"] if s["codec_type"] == "video"][0]
            if container == "mp4":
                check(abs(float(video[0]["duration"]) - float(copied["duration"])) < 0.05,
                      "%s: video lasts %s s, copied %s s" % (out, video[0]["duration"], copied["duration"]))
        # Faststart: the index in front of the media.
        data = open(path(name + ".mp4"), "rb").read(1 << 16)
        check(data.find(b"moov") != -1 and (data.find(b"mdat") == -1 or data.find(b"moov") < data.find(b"mdat")),
              "%s: the index is not in front" % name)

    # The pause stays a pause; the creation time is the recorder's.
    pause = path("pause.bin")
    a, b = path("a.bin"), path("b.bin")
    run([ZRSP, "pack", "--format", "5", "--video", os.path.join(DATA, "cif_bitexact.m4v"),
         "--start", "2024-03-01T08:00:00Z", a], status=None)
    if not os.path.exists(a):
        shutil.copy(sample("format5_cif_bf2_mulaw.bin"), pause)
    else:
        run([ZRSP, "pack", "--format", "5", "--video", os.path.join(DATA, "cif_bitexact.m4v"),
             "--start", "2024-03-01T09:00:00Z", "--first-block", "1000", b])
        open(pause, "wb").write(open(a, "rb").read() + open(b, "rb").read())
        for gaps, longer in (("keep", True), ("close", False)):
            out = path("pause-%s.mp4" % gaps)
            remux(pause, out, "--h264", "--gaps", gaps)
            info = probe(out)
            duration = float(info["format"]["duration"])
            check((duration > 3600) == longer, "--gaps %s: %.1f s" % (gaps, duration))
            check(info["format"]["tags"].get("creation_time", "").startswith("2024-03-01T08:00:00"),
                  "--gaps %s: creation time %s" % (gaps, info["format"].get("tags")))

    # A key frame that does not decode: said and counted, the rest written.
    f4 = open(sample("format4_d1_mulaw.bin"), "rb").read()
    bad = bytearray(f4)
    at = 328 + 3000  # inside the first key frame's picture
    bad[at:at + 2000] = b"\xff" * 2000
    open(path("bad.bin"), "wb").write(bad)
    _, summary, _ = remux(path("bad.bin"), path("bad.mp4"), "--h264")
    summary = summary.decode()
    n = left_out(summary, "frames? that did not decode")
    check(n >= 1, "bad.bin: no frame that did not decode in %s" % summary)
    video = [s for s in probe(path("bad.mp4"))["streams"] if s["codec_type"] == "video"][0]
    check(int(video["nb_read_frames"]) == recorded_frames(path("bad.bin")) - n,
          "bad.bin: %s pictures, %d frames less %d" % (video["nb_read_frames"], recorded_frames(path("bad.bin")), n))

    # --crf and --preset change the encoding; what is not one is refused.
    sizes = {}
    busy = path("busy.bin")
    run([ZRSP, "pack", "--format", "4", "--video", os.path.join(DATA, "d1_2mbit.m4v"), busy])
    for crf in ("5", "45"):
        out = path("crf%s.mp4" % crf)
        remux(busy, out, "--h264", "--no-audio", "--crf", crf, "--preset", "ultrafast")
        sizes[crf] = os.path.getsize(out)
    check(sizes["45"] * 2 < sizes["5"], "--crf: %s" % sizes)
    for options in (["--h264", "--crf", "52"], ["--h264", "--preset", "quick"], ["--crf", "20"], ["--burn-clock"],
                    ["--h264", "--burn-clock", "--tz", "Nowhere/Atlantis"], ["--h264", "--tz", "+01:00"]):
        _, _, err = remux(sample("format4_d1_mulaw.bin"), path("x.mp4"), *options, status=2)
        check(err.count("\n") == 1 and err.startswith("zrsp: "), "%s: %s" % (options, err))
    check(not os.path.exists(path("x.mp4")), "a refused remux left its output")


# --- Clock -------------------------------------------------------------------------

def drawn(video, index, width, height, text):
    """Frame `index` of `video` with `text` drawn as remux --burn-clock draws it."""
    size = height // 18 if height >= 288 else 16
    margin, border = size // 2, size // 4
    escaped = text.replace(":", "\\:")
    vf = ("drawtext=fontfile=%s:text='%s':fontsize=%d:fontcolor=white:box=1:boxcolor=black@0.55:boxborderw=%d:"
          "x=%d:y=%d" % (FONT, escaped, size, border, margin + border, margin + border))
    return gray_frame(video, index, width, height, vf), margin * 2 + border * 2 + size


def test_clock():
    # The format 5 sample starts at 08:30:00 UTC, 25 frames a second; the
    # packed one 2 s before Berlin puts its clocks forward (01:00 UTC on
    # 2024-03-31), so its drawn offset changes within the recording.
    spring = path("spring.bin")
    run([ZRSP, "pack", "--format", "5", "--video", os.path.join(DATA, "cif_bitexact.m4v"),
         "--start", "2024-03-31T00:59:58Z", spring])

    def at(base, zone_label, zone_offset):
        """The drawn text of frame `index`: `base` UTC seconds, 25 frames a second."""
        def text(index):
            utc = base + index // 25
            offset = zone_offset(utc)
            return time.strftime("%Y-%m-%d %H:%M:%S ", time.gmtime(utc + offset)) + zone_label(offset)
        return text

    def numeric(offset):
        return "%s%02d:%02d" % ("-" if offset < 0 else "+", abs(offset) // 3600, abs(offset) // 60 % 60)

    sample_start = calendar.timegm((2024, 3, 1, 8, 30, 0))
    spring_start = calendar.timegm((2024, 3, 31, 0, 59, 58))
    cases = (
        (sample("format5_cif_bf2_mulaw.bin"), None, at(sample_start, lambda o: "UTC", lambda u: 0), (12, 40, 70)),
        (sample("format5_cif_bf2_mulaw.bin"), "+01:30", at(sample_start, numeric, lambda u: 5400), (12, 40, 70)),
        # 01:59:59 +01:00 is followed by 03:00:00 +02:00.
        (spring, "Europe/Berlin", at(spring_start, numeric, lambda u: 3600 if u < spring_start + 2 else 7200),
         (30, 49, 50, 60)),
    )
    for src, zone, expected, frames in cases:
        out, plain = path("clock.mp4"), path("plain.mkv")
        remux(src, out, "--h264", "--burn-clock", "--crf", "12", *(["--tz", zone] if zone else []))
        remux(src, plain)  # the same pictures, undrawn
        width, height = 352, 288
        for index in frames:
            text = expected(index)
            wrong = expected(index + 25)  # the next second's text
            ours = gray_frame(out, index, width, height)
            right, rows = drawn(plain, index, width, height, text)
            other, _ = drawn(plain, index, width, height, wrong)
            near, far = mean_square(ours, right, width, rows), mean_square(ours, other, width, rows)
            check(near < 15 and near * 4 < far,
                  "frame %d (%s): the clock differs from '%s' by %.1f, from '%s' by %.1f" % (index, zone, text, near,
                                                                                           wrong, far))
    # Without a clock in the recording: said, and nothing drawn.
    _, summary, _ = remux(sample("format4_d1_mulaw.bin"), path("noclock.mp4"), "--h264", "--burn-clock")
    check("no clock drawn" in summary.decode(), "format 4: %s" % summary.decode())


# --- Browser -----------------------------------------------------------------------

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>playing</title></head>
<body style="margin:0;background:#222">
<video id="v" src="clip.mp4" muted autoplay playsinline width="704"></video>
<img src="/hold" alt="" width="1" height="1">
<p id="state" style="color:#fff;font:16px sans-serif">waiting</p>
<script>
const v = document.getElementById("v"), s = document.getElementById("state");
const report = (text) => { s.textContent = text; fetch("/report?" + encodeURIComponent(text)); };
v.addEventListener("ended", () => report("ended at " + v.currentTime.toFixed(2) + " of " + v.duration.toFixed(2) +
  ", " + v.videoWidth + "x" + v.videoHeight));
v.addEventListener("error", () => report("error " + (v.error && v.error.code) + " " + (v.error && v.error.message)));
v.play().catch((e) => report("play refused: " + e));
</script></body></html>
"""


def test_browser():
    browser = shutil.which("chromium")
    if not check(browser, "chromium is missing (scripts/install-deps.sh installs it)"):
        return
    site = path("site")
    os.mkdir(site)
    _, summary, _ = remux(sample("format5_cif_bf2_mulaw.bin"), os.path.join(site, "clip.mp4"), "--h264", "--burn-clock")
    open(os.path.join(site, "index.html"), "w").write(PAGE)
    reports, requests = [], []
    reported = threading.Event()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            requests.append(self.path)
            if self.path.startswith("/report?"):
                reports.append(urllib.parse.unquote(self.path[len("/report?"):]))
                reported.set()
                self.send_response(204)
                self.end_headers()
                return
            if self.path == "/hold":
                # The page's load, and so the browser's screenshot, waits for
                # the end of playback.
                reported.wait(60)
                self.send_response(204)
                self.end_headers()
                return
            super().do_GET()

    # The local loopback only: nothing outside the machine can reach it.
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    shot = os.path.join(ARTIFACTS or WORK, "h264-playback.png")
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    try:
        result = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                 "--no-first-run", "--disable-sync", "--disable-background-networking",
                                 "--disable-component-update", "--disable-extensions",
                                 "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + path("profile"),
                                 "--window-size=720,640", "--screenshot=" + shot,
                                 "http://127.0.0.1:%d/index.html" % server.server_address[1]],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    except subprocess.TimeoutExpired:
        fail("chromium did not finish")
        return
    finally:
        server.shutdown()
    check(reports == ["ended at 10.00 of 10.00, 352x288"], "the page reported %s (Chromium exit %d)" % (reports,
                                                                                                   result.returncode))
    check("/clip.mp4" in requests, "the page did not load the video: %s" % requests)
    # The last picture, with its clock, in the screenshot: the clock's box is
    # dark where the picture's top left is bright.
    if check(os.path.exists(shot) and os.path.getsize(shot) > 0, "no screenshot"):
        _, data, _ = run(["ffmpeg", "-v", "error", "-nostdin", "-i", shot, "-vf", "crop=400:60:0:0,format=gray",
                          "-f", "rawvideo", "-"])
        clip = gray_frame(os.path.join(site, "clip.mp4"), 74, 400, 60, "scale=704:576,crop=400:60:0:0")
        if check(len(data) == len(clip) == 400 * 60, "screenshot crop %d bytes, picture %d" % (len(data), len(clip))):
            check(mean_square(data, clip, 400, 60) < 200, "the screenshot does not show the last picture with its clock")
        print("screenshot: " + shot)


try:
    {"encode": test_encode, "clock": test_clock, "browser": test_browser}[GROUP]()
finally:
    shutil.rmtree(WORK, ignore_errors=True)
if FAILURES:
    print("%d check(s) failed" % len(FAILURES), file=sys.stderr)
    sys.exit(1)
print("all checks passed")
