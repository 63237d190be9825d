"""Archives of recordings made from the bundled samples, for the joined
remux, the catalogue and its Python side: one camera's recordings cut into
files at a key frame and between key frames, with a pause between two
files; a second camera with other streams over the same time; a damaged
file and a file that is no recording."""
import os
import subprocess

FRAME = 0.04  # the samples run at 25 frames a second
BLOCK = b"\x00\x00\x01\xf2"


def zrsp(binary, *args):
    return subprocess.run([binary] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)


def pack(binary, data, out, start, video="cif_bitexact.m4v", audio_bytes=32000, repeat=1, scratch=None):
    """A format 5 recording of the sample `video` (`repeat` times over), with
    `audio_bytes` of mu-law a copy, starting at the UTC time `start`. What it
    is made from goes to `scratch` (default: beside it)."""
    work = scratch or os.path.dirname(out)
    if not os.path.isabs(video):
        video = os.path.join(data, video)
    es = video
    if repeat > 1:
        es = os.path.join(work, "x%d_%s" % (repeat, os.path.basename(video)))
        with open(es, "wb") as f:
            f.write(open(video, "rb").read() * repeat)
    args = ["pack", "--format", "5", "--video", es, "--start", start]
    if audio_bytes:
        raw = os.path.join(work, "audio_%d.raw" % audio_bytes)
        sine = open(os.path.join(data, "audio_sine440_mulaw.raw"), "rb").read()
        with open(raw, "wb") as f:
            f.write((sine * (audio_bytes // len(sine) + 1))[:audio_bytes])
        args += ["--audio", raw, "--audio-encoding", "7", "--audio-rate-code", "2"]
    zrsp(binary, *(args + [out]))
    return out


def key_frame_offsets(binary, path):
    rows = zrsp(binary, "frames", "--csv", path).stdout.decode().splitlines()[1:]
    keys = []
    for row in rows:
        f = row.split(",")
        if f[4] == "1" and f[5] == "0":
            keys.append(int(f[1]))
    return keys


def split(path, at, first, second):
    """Cuts a format 5 recording at the video block that holds byte `at`."""
    data = open(path, "rb").read()
    cut = data.rfind(BLOCK, 0, at + 1)
    with open(first, "wb") as f:
        f.write(data[:cut])
    with open(second, "wb") as f:
        f.write(data[cut:])


def make_archive(binary, data, root):
    """Returns {role: path} for the files below `root` (cam1/, cam2/, other/)."""
    for d in ("cam1", "cam2", "other"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    files = {}
    work = os.path.join(os.path.dirname(root), "archive-work")
    os.makedirs(work, exist_ok=True)
    # cam1: 08:00:00 to 08:00:08 in three files, then a pause to 08:10:00.
    whole = pack(binary, data, os.path.join(work, "cam1_0800.bin"), "2024-03-01T08:00:00Z")
    keys = key_frame_offsets(binary, whole)
    files["cam1_a"] = os.path.join(root, "cam1", "0800-a.bin")
    files["cam1_b"] = os.path.join(root, "cam1", "0800-b.bin")
    split(whole, keys[3], files["cam1_a"], files["cam1_b"])  # at a key frame
    later = pack(binary, data, os.path.join(work, "cam1_0804.bin"), "2024-03-01T08:00:04Z")
    keys = key_frame_offsets(binary, later)
    files["cam1_c"] = os.path.join(root, "cam1", "0804-c.bin")
    files["cam1_d"] = os.path.join(root, "cam1", "0804-d.bin")
    split(later, (keys[2] + keys[3]) // 2, files["cam1_c"], files["cam1_d"])  # between key frames
    files["cam1_e"] = pack(binary, data, os.path.join(root, "cam1", "0810-e.bin"), "2024-03-01T08:10:00Z", scratch=work)
    # cam2: D1 pictures without sound over the same minutes as cam1's first files.
    files["cam2_a"] = pack(binary, data, os.path.join(root, "cam2", "0800.bin"), "2024-03-01T08:00:00Z",
                           video="d1_bitexact.m4v", audio_bytes=0, repeat=4, scratch=work)
    # A damaged recording: bytes of its middle overwritten.
    damaged = bytearray(open(pack(binary, data, os.path.join(work, "damaged.bin"), "2024-03-01T09:00:00Z"), "rb").read())
    middle = len(damaged) // 2
    damaged[middle:middle + 3000] = b"\x5a" * 3000
    files["damaged"] = os.path.join(root, "other", "0900-damaged.bin")
    with open(files["damaged"], "wb") as f:
        f.write(damaged)
    files["text"] = os.path.join(root, "other", "notes.txt")
    with open(files["text"], "w") as f:
        f.write("not a recording\n" * 20)
    return files


def info(binary, path):
    import json
    return json.loads(zrsp(binary, "info", "--json", path).stdout)
