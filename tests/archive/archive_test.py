#!/usr/bin/python3
"""Archives of several recordings and cameras: zrsp remux of several inputs
joined on the recorder's clock, checked with ffprobe against what zrsp info
says of each input.

Usage: archive_test.py ZRSP DATA_DIR GROUP
GROUP: join
"""
import hashlib
import json
import re
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import archive_fixture as fx  # noqa: E402

ZRSP, DATA, GROUP = sys.argv[1:4]
WORK = tempfile.mkdtemp(prefix="zrsp-archive-")
FAILURES = []


def check(condition, message):
    if not condition:
        print("FAIL: " + message, file=sys.stderr)
        FAILURES.append(message)
    return condition


def run(args, status=0):
    r = subprocess.run([ZRSP] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(r.returncode == status, "exit %d, expected %d: zrsp %s: %s" % (r.returncode, status, " ".join(args),
                                                                         r.stderr.decode()[:400]))
    return r.stdout.decode(), r.stderr.decode()


def packets(path, kind):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", kind, "-show_entries",
                          "packet=pts_time,flags", "-of", "json", path], stdout=subprocess.PIPE, check=True).stdout
    return [(float(p["pts_time"]), "K" in p["flags"]) for p in json.loads(out)["packets"]]


def iso_ms(us):
    """As zrsp info --json writes a segment's time: 2024-03-01T08:00:00.480Z."""
    import datetime
    t = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(microseconds=us)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


def utc_us(clock):
    """08:10:01.5 on 2024-03-01 as microseconds since 1970."""
    import datetime
    h, m, sec = clock.split(":")
    t = datetime.datetime(2024, 3, 1, int(h), int(m), tzinfo=datetime.timezone.utc).timestamp()
    return int(t) * 1000000 + round(float(sec) * 1000000)


def video_packets(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time,size,flags",
                          "-of", "csv", path], stdout=subprocess.PIPE, check=True).stdout.decode()
    return out.splitlines()


def audio_packets(path):
    """Each audio packet's time and the MD5 of its samples: the sound and
    where it plays, sample for sample."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                          "packet=pts_time,data_hash", "-show_data_hash", "MD5", "-of", "csv", "file:" + path],
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    return out.splitlines()


def video_frames(path):
    i = fx.info(ZRSP, path)
    return i["videoKeyFrames"] + i["videoOtherFrames"]


def display_steps(times):
    ordered = sorted(times)
    return [round(b - a, 3) for a, b in zip(ordered, ordered[1:])]


def test_join():
    a = fx.make_archive(ZRSP, DATA, os.path.join(WORK, "archive"))
    cam1 = [a["cam1_e"], a["cam1_c"], a["cam1_a"], a["cam1_d"], a["cam1_b"]]  # not in time order
    in_order = [a["cam1_a"], a["cam1_b"], a["cam1_c"], a["cam1_d"], a["cam1_e"]]
    video = sum(video_frames(p) for p in cam1)
    audio = sum(fx.info(ZRSP, p)["audioFrames"] for p in cam1)
    for container in ("mkv", "mov", "mp4"):
        for gaps in ("keep", "close"):
            what = "%s, gaps %s" % (container, gaps)
            out = os.path.join(WORK, "cam1_%s.%s" % (gaps, container))
            text, _ = run(["remux", "--gaps", gaps] + cam1 + [out])
            v = packets(out, "v")
            check(len(v) == video, "%s: %d video packets, the inputs hold %d" % (what, len(v), video))
            if container == "mkv":
                check(len(packets(out, "a")) == audio, "%s: audio packets against the inputs' %d" % (what, audio))
            steps = display_steps([t for t, _ in v])
            # Across the cut at a key frame and from file to file the frames
            # follow each other; the one pause is kept or closed.
            long_steps = [s for s in steps if s > fx.FRAME + 0.002]
            if gaps == "keep":
                check(len(long_steps) >= 1 and abs(max(steps) - (600 - 8 + fx.FRAME)) < 0.1,
                      "%s: the pause of 08:00:08 to 08:10:00 is not kept: longest step %.3f" % (what, max(steps)))
                check("gaps: 1 gap" in text, "%s: the pause is not counted: %s" % (what, text))
            else:
                check(max(steps) < 1.0, "%s: a step of %.3f s with gaps closed" % (what, max(steps)))
            check(min(steps) > 0, "%s: two frames at one time" % what)
            # The cut at a key frame joins frame to frame.
            first_b = len(packets_of_one(a["cam1_a"]))
            check(abs(sorted(t for t, _ in v)[first_b] - sorted(t for t, _ in v)[first_b - 1] - fx.FRAME) < 0.002,
                  "%s: pts jump at the key frame cut" % what)
    # The order given does not matter: the same bytes either way.
    run(["remux"] + in_order + [os.path.join(WORK, "ordered.mkv")])
    check(open(os.path.join(WORK, "ordered.mkv"), "rb").read() == open(os.path.join(WORK, "cam1_keep.mkv"), "rb").read(),
          "inputs given in time order give another file")

    # --from/--to over all of them: from the key frame at or before 08:00:05 to 08:10:01.
    out = os.path.join(WORK, "range.mkv")
    run(["remux", "--from", "2024-03-01T08:00:05Z", "--to", "2024-03-01T08:10:01Z"] + cam1 + [out])
    ranged = sorted(packets(out, "v"))
    check(ranged[0] == (0.0, True), "range: does not start with a key frame at 0: %s" % (ranged[:1],))
    v = [t for t, _ in ranged]
    after_pause = [t for t in v if t > 100]
    check(len(after_pause) == 25, "range: %d frames after the pause, expected 25 (08:10:00 to 08:10:01)" % len(after_pause))
    before = [t for t in v if t < 100]
    check(3.0 <= max(before) + fx.FRAME <= 3.6, "range: the frames before the pause end at %.3f" % max(before))

    # An overlap of two seconds: cut at the first key frame after the end, and said.
    overlap = fx.pack(ZRSP, DATA, os.path.join(WORK, "overlap.bin"), "2024-03-01T08:00:02Z")
    first = fx.pack(ZRSP, DATA, os.path.join(WORK, "first.bin"), "2024-03-01T08:00:00Z")
    out = os.path.join(WORK, "overlap.mkv")
    text, _ = run(["remux", overlap, first, out])
    check("overlap.bin overlaps %s by 2.000 s" % first in text, "overlap not told: " + text)
    match = re.search(r"\((\d+) video frames before it left out\)", text)
    cut = int(match.group(1)) if check(match, "overlap: the frames left out are not told: " + text) else 0
    # From the first key frame at or after 08:00:04: two seconds and up to one key frame interval.
    check(50 <= cut < 50 + 12, "overlap: %d frames left out" % cut)
    v = packets(out, "v")
    check(len(v) == 200 - cut, "overlap: %d video packets, expected %d" % (len(v), 200 - cut))
    steps = display_steps([t for t, _ in v])
    check(min(steps) > 0, "overlap: frames at one time")
    check(sorted(v)[100][1], "overlap: the second recording does not start with a key frame")

    # Two cameras' recordings over the same time are refused, and joined apart with --camera.
    cam2 = a["cam2_a"]
    _, err = run(["remux", a["cam1_a"], a["cam1_b"], a["cam1_c"], cam2, os.path.join(WORK, "two.mkv")], status=2)
    check("cannot be one camera's" in err and "0800.bin" in err, "two cameras: " + err)
    check(not os.path.exists(os.path.join(WORK, "two.mkv")), "two cameras: an output was left")
    groups = os.path.join(WORK, "groups")
    os.makedirs(groups)
    # Into a folder there already, and into one not made yet (parents and all).
    for folder, given in ((groups, groups), (os.path.join(WORK, "groups-new", "day"), os.path.join(WORK, "groups-new", "day") + "/")):
        text, _ = run(["remux", "--camera", "front=%s,%s" % (a["cam1_b"], a["cam1_a"]), "--camera", "yard=" + cam2, given])
        check(os.path.join(folder, "front.mkv") + ": " in text, "--camera into %s: %s" % (given, text))
        check(len(packets(os.path.join(folder, "front.mkv"), "v")) == video_frames(a["cam1_a"]) + video_frames(a["cam1_b"]),
              "--camera front: packet count")
        check(len(packets(os.path.join(folder, "yard.mkv"), "v")) == video_frames(cam2), "--camera yard: packet count")
    for bad in ("../x=" + cam2, "=" + cam2, "x=", "a/b=" + cam2):
        _, err = run(["remux", "--camera", bad, groups], status=2)
        check("--camera" in err, "--camera %s: %s" % (bad, err))

    # Another picture size in a later file: a track of its own, as within one file.
    d1 = fx.pack(ZRSP, DATA, os.path.join(WORK, "d1.bin"), "2024-03-01T08:20:00Z", video="d1_bitexact.m4v")
    out = os.path.join(WORK, "sizes.mkv")
    run(["remux", d1, a["cam1_a"], out])
    streams = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", out],
                                        stdout=subprocess.PIPE, check=True).stdout)["streams"]
    sizes = [(st["width"], st["height"]) for st in streams if st["codec_type"] == "video"]
    check(sizes == [(352, 288), (704, 576)], "picture sizes of the joined tracks: %s" % sizes)
    check(len(packets(out, "v")) == video_frames(d1) + video_frames(a["cam1_a"]), "two sizes: packet count")
    # Another audio format: the same.
    s16 = os.path.join(WORK, "s16.bin")
    subprocess.run([ZRSP, "pack", "--format", "5", "--video", os.path.join(DATA, "cif_bitexact.m4v"), "--audio",
                    os.path.join(DATA, "audio_sine440_s16le.raw"), "--audio-encoding", "1", "--audio-rate-code", "2",
                    "--start", "2024-03-01T08:30:00Z", s16], check=True, stdout=subprocess.DEVNULL)
    out = os.path.join(WORK, "formats.mkv")
    run(["remux", s16, a["cam1_a"], out])
    streams = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", out],
                                        stdout=subprocess.PIPE, check=True).stdout)["streams"]
    check([st["codec_name"] for st in streams] == ["mpeg4", "pcm_mulaw", "pcm_s16le"],
          "audio formats of the joined tracks: %s" % [st["codec_name"] for st in streams])
    check(len(packets(out, "v")) == video_frames(s16) + video_frames(a["cam1_a"]), "two audio formats: packet count")

    # A damaged recording joins with what the recording layer makes of it.
    out = os.path.join(WORK, "damaged.mkv")
    text, _ = run(["remux", a["damaged"], a["cam1_a"], out])
    want = video_frames(a["cam1_a"]) + video_frames(a["damaged"])
    check(len(packets(out, "v")) == want, "with a damaged file: %d video packets, the inputs hold %d" %
          (len(packets(out, "v")), want))
    check(fx.info(ZRSP, a["damaged"])["lostBlocks"] > 0, "the damaged file lost no block: the test tests nothing")

    # What is no recording is named; a recording without a date cannot be placed.
    _, err = run(["remux", a["cam1_a"], a["text"], os.path.join(WORK, "x.mkv")], status=4)
    check("notes.txt" in err, "not a recording: " + err)
    es = os.path.join(WORK, "es.bin")
    subprocess.run([ZRSP, "pack", "--format", "4", "--video", os.path.join(DATA, "cif_bitexact.m4v"), es], check=True,
                   stdout=subprocess.DEVNULL)
    _, err = run(["remux", a["cam1_a"], es, os.path.join(WORK, "x.mkv")], status=2)
    check("carries no date" in err, "no date: " + err)
    _, err = run(["remux", "--start", "2024-03-01T08:00:00Z", a["cam1_a"], a["cam1_b"], os.path.join(WORK, "x.mkv")],
                 status=2)
    check("--start" in err, "--start with several inputs: " + err)
    _, err = run(["remux", a["cam1_a"], a["cam1_b"], a["cam1_a"]], status=2)
    check("refusing to write over it" in err, "output over an input: " + err)


def test_index():
    a = fx.make_archive(ZRSP, DATA, os.path.join(WORK, "archive"))
    db = os.path.join(WORK, "archive.db")
    text, _ = run(["index", os.path.join(WORK, "archive"), "-o", db, "-j", "2", "--hash"])
    check("not recordings" in text, "index summary: " + text)
    con = sqlite3.connect(db)
    rows = {r[0]: r for r in con.execute(
        "SELECT path, status, camera, format, video_frames, audio_frames, start_utc_us, end_utc_us, sha256, id, "
        "lost_blocks, lost_frames, damaged_frames, skipped_frames FROM recordings")}
    check(con.execute("PRAGMA user_version").fetchone()[0] == 2, "schema version")
    text_row = rows.get(os.path.abspath(a["text"]))
    check(text_row is not None and text_row[1] == "not a recording", "the text file is not listed as such: %s" % (text_row,))
    for role in ("cam1_a", "cam1_b", "cam1_e", "cam2_a", "damaged"):
        path = os.path.abspath(a[role])
        row = rows.get(path)
        if not check(row is not None, "%s is not catalogued" % role):
            continue
        i = fx.info(ZRSP, path)
        check(row[1] == "recording" and row[3] == i["formatId"], "%s: status/format %s" % (role, row[1:4]))
        check(row[4] == i["videoKeyFrames"] + i["videoOtherFrames"] and row[5] == i["audioFrames"],
              "%s: frame counts %s against zrsp info" % (role, row[4:6]))
        segs = con.execute("SELECT start_utc_us, end_utc_us FROM segments WHERE recording_id = ? ORDER BY segment",
                           (row[9],)).fetchall()
        check([(iso_ms(x), iso_ms(y)) for x, y in segs] == [(g["startUtc"], g["endUtc"]) for g in i["segments"]],
              "%s: segments %s against zrsp info" % (role, segs))
        check(row[6] == segs[0][0] and row[7] >= segs[-1][1], "%s: start/end against its segments" % role)
        check(list(row[10:14]) == [i["lostBlocks"], i["lostFrames"], i["damagedFrames"], i["skippedFrames"]],
              "%s: losses %s against zrsp info" % (role, row[10:14]))
        check(row[2] == ("cam2" if role == "cam2_a" else "cam1" if role.startswith("cam1") else "other"),
              "%s: camera %s" % (role, row[2]))
        keys = con.execute("SELECT count(*) FROM key_frames WHERE recording_id = ?", (row[9],)).fetchone()[0]
        check(keys == i["videoKeyFrames"], "%s: %d key frames indexed, zrsp info counts %d" % (role, keys, i["videoKeyFrames"]))
        check(row[8] == hashlib.sha256(open(path, "rb").read()).hexdigest(), "%s: sha256" % role)
    con.close()
    # A second run reads only what changed.
    text, _ = run(["index", os.path.join(WORK, "archive"), "-o", db])
    check(" 0 files read" in text or ": 0 files read" in text, "second run: " + text)
    with open(a["cam1_e"], "ab") as f:
        f.write(b"\0" * 16)
    os.remove(a["text"])
    text, _ = run(["index", os.path.join(WORK, "archive"), "-o", db])
    check(": 1 file read" in text and "1 gone" in text, "after a change: " + text)
    # find and export over the catalogue.
    out, _ = run(["find", db, "--at", "2024-03-01T08:00:05Z", "--json"])
    # The same instant as local time of a zone: Berlin keeps +01:00 in March.
    for zone in ("Europe/Berlin", "+01:00"):
        local, _ = run(["find", db, "--at", "2024-03-01T09:00:05", "--tz", zone, "--json"])
        check(json.loads(local) == json.loads(out), "find --tz %s: %s" % (zone, local))
    found = json.loads(out)
    check(sorted(os.path.basename(f["path"]) for f in found) == ["0800.bin", "0804-c.bin"] or
          sorted(os.path.basename(f["path"]) for f in found) == ["0800.bin", "0804-c.bin", "0804-d.bin"],
          "find --at: %s" % [f["path"] for f in found])
    exported = os.path.join(WORK, "exported")
    os.makedirs(exported)
    text, _ = run(["export", db, "--from", "2024-03-01T08:00:00Z", "--to", "2024-03-01T08:20:00Z", "-o", exported])
    cam1 = [a[r] for r in ("cam1_a", "cam1_b", "cam1_c", "cam1_d", "cam1_e")]
    check(len(packets(os.path.join(exported, "cam1.mkv"), "v")) == sum(video_frames(p) for p in cam1),
          "export cam1: packet count: " + text)
    check(len(packets(os.path.join(exported, "cam2.mkv"), "v")) == video_frames(a["cam2_a"]), "export cam2: " + text)
    # Each recording is read once: what the survey of a file read is not read again.
    read = re.search(r"cam1\.mkv: .* (\d+) bytes? read", text)
    whole = sum(os.path.getsize(p) for p in cam1)
    check(read is not None and int(read.group(1)) == whole,
          "export cam1: %s bytes read, the files hold %d: %s" % (read and read.group(1), whole, text))
    # Into a folder not made yet, named with a trailing slash: made, parents
    # and all; each camera's line names its file and the time it starts at,
    # which is not the range's start when the recordings begin later.
    fresh = os.path.join(WORK, "exports", "new") + "/"
    text, _ = run(["export", db, "--from", "2024-03-01T07:59:00Z", "--to", "2024-03-01T08:20:00Z", "-o", fresh])
    for camera in ("cam1", "cam2"):
        path = os.path.join(WORK, "exports", "new", camera + ".mkv")
        line = [l for l in text.splitlines() if l.startswith(fresh + camera + ".mkv: ")]
        check(len(line) == 1, "export into a new folder: no line for %s in %r" % (path, text))
        created = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=creation_time",
                                             "-of", "json", path], stdout=subprocess.PIPE, check=True).stdout)
        started = created["format"]["tags"]["creation_time"][:19]
        check(re.search(r" from %s(\.\d+)?Z, " % re.escape(started), line[0]) is not None,
              "export %s: the line gives the file's own start %s: %s" % (camera, started, line[0]))
    # A file where the folder should be is refused, and left as it was.
    blocker = os.path.join(WORK, "not-a-folder")
    with open(blocker, "wb") as f:
        f.write(b"keep")
    run(["export", db, "--from", "2024-03-01T08:00:00Z", "--to", "2024-03-01T08:20:00Z", "-o", blocker], status=2)
    check(open(blocker, "rb").read() == b"keep", "export onto a file changed it")
    # The report of the catalogue: a lane per camera, the pause between files a gap.
    out, err = run(["report", db, "--json"])
    lanes = {lane["name"].split(" ")[0]: lane for lane in json.loads(out)["inputs"]}
    check(sorted(lanes) == ["cam1", "cam2", "other"], "report lanes: %s" % sorted(lanes))
    check(json.loads(out)["notes"] == [] and err == "", "report of dated recordings: notes %s, stderr %r" %
          (json.loads(out)["notes"], err))
    con = sqlite3.connect(db)
    for camera, lane in lanes.items():
        frames, keys = con.execute("SELECT sum(video_frames), sum(key_frames) FROM recordings WHERE camera = ? "
                                   "AND status = 'recording'", (camera,)).fetchone()
        check(lane["counts"]["videoFrames"] == frames, "report %s: %s video frames, catalogued %d" %
              (camera, lane["counts"]["videoFrames"], frames))
        check(sum(b["keyFrames"] for b in lane["buckets"]) == keys, "report %s: key frames" % camera)
    con.close()
    cam1 = lanes["cam1"]
    check(len(cam1["gaps"]) == 1 and len(cam1["segments"]) == 2, "report cam1: %d segments, %d gaps" %
          (len(cam1["segments"]), len(cam1["gaps"])))
    page = os.path.join(WORK, "archive.html")
    run(["report", db, "--from", "2024-03-01T08:00:00Z", "--to", "2024-03-01T08:05:00Z", "--camera", "cam2", "-o", page])
    text = open(page).read()
    check("cam2" in text and "cam1 (" not in text, "report of cam2 alone names other cameras")
    _, err = run(["report", a["cam1_a"], "--camera", "cam1", "-o", page], status=2)
    check("catalogue" in err, "--camera with recordings: " + err)
    report_undated()

    # Ranges inside a recording: read from the indexed key frame on, the
    # video is the one a remux of the whole file gives for the range.
    for first, last in (("08:10:01.5", "08:10:03"), ("08:10:00.96", "08:10:02"), ("08:10:02", "08:10:03.5")):
        what = "export %s to %s" % (first, last)
        part = os.path.join(WORK, "part-" + first)
        os.makedirs(part)
        text, _ = run(["export", db, "--from", "2024-03-01T%sZ" % first, "--to", "2024-03-01T%sZ" % last,
                       "--camera", "cam1", "-o", part])
        direct = os.path.join(WORK, "direct-%s.mkv" % first)
        run(["remux", "--from", "2024-03-01T%sZ" % first, "--to", "2024-03-01T%sZ" % last, a["cam1_e"], direct])
        check(video_packets(os.path.join(part, "cam1.mkv")) == video_packets(direct), what + ": other video")
        # The sound keeps its clock: what the recorder wrote in front of the
        # key frame plays before it, as in a read of the whole file.
        ours, theirs = audio_packets(os.path.join(part, "cam1.mkv")), audio_packets(direct)
        check(ours and ours == theirs, "%s: audio differs from a remux of the file: %s against %s" %
              (what, ours[:2], theirs[:2]))
        # Read once, from the key frame on: the writing takes what the survey
        # read (to learn the streams) from memory.
        read = int(re.search(r"(\d+) bytes? read", text).group(1))
        con = sqlite3.connect(db)
        key = con.execute("SELECT min(k.offset) FROM key_frames k JOIN recordings r ON r.id = k.recording_id "
                          "WHERE r.path = ? AND k.utc_us = (SELECT max(utc_us) FROM key_frames WHERE recording_id = r.id "
                          "AND utc_us <= ?)", (os.path.abspath(a["cam1_e"]), utc_us(first))).fetchone()[0]
        con.close()
        rest = os.path.getsize(a["cam1_e"]) - key + 1040
        check(key > 0 and read <= rest, "%s: %d bytes read, the file holds %d from the key frame" % (what, read, rest))
    export_from_older_catalogue(db, a["cam1_e"])


def export_from_older_catalogue(db, recording):
    """A catalogue of version 1 has no audio clock at its key frames: an
    export from it still works, with the video as before, and the next index
    brings it to version 2."""
    old = os.path.join(WORK, "v1.db")
    shutil.copy(db, old)
    con = sqlite3.connect(old)
    con.execute("ALTER TABLE key_frames DROP COLUMN audio_offset")
    con.execute("ALTER TABLE key_frames DROP COLUMN audio_utc_us")
    con.execute("PRAGMA user_version = 1")
    con.commit()
    con.close()
    first, last = "08:10:02", "08:10:03.5"
    out = os.path.join(WORK, "v1-export")
    os.makedirs(out)
    text, _ = run(["export", old, "--from", "2024-03-01T%sZ" % first, "--to", "2024-03-01T%sZ" % last,
                   "--camera", "cam1", "-o", out])
    check("note: %s: the catalogue holds no audio clock" % os.path.abspath(recording) in text,
          "version 1 catalogue: no note of the sound's clock: " + text)
    direct = os.path.join(WORK, "direct-%s.mkv" % first)
    check(video_packets(os.path.join(out, "cam1.mkv")) == video_packets(direct), "version 1 catalogue: other video")
    check(len(audio_packets(os.path.join(out, "cam1.mkv"))) > 0, "version 1 catalogue: no audio")
    run(["index", os.path.dirname(os.path.dirname(recording)), "-o", old])
    con = sqlite3.connect(old)
    version = con.execute("PRAGMA user_version").fetchone()[0]
    columns = [c[1] for c in con.execute("PRAGMA table_info(key_frames)")]
    con.close()
    check(version == 2 and "audio_utc_us" in columns, "version 1 catalogue after an index: %d, %s" % (version, columns))


def test_interrupted_index():
    """An index killed in the middle leaves a catalogue of the files it
    finished; the next run reads only the others."""
    import signal
    import time
    folder = os.path.join(WORK, "many", "cam1")
    os.makedirs(folder)
    one = fx.pack(ZRSP, DATA, os.path.join(WORK, "one.bin"), "2024-03-01T08:00:00Z")
    data = open(one, "rb").read()
    count = 400
    for k in range(count):
        with open(os.path.join(folder, "%04d.bin" % k), "wb") as f:
            f.write(data)
    db = os.path.join(WORK, "many.db")
    done = 0
    for attempt in range(5):
        for name in os.listdir(WORK):
            if name.startswith("many.db"):
                os.remove(os.path.join(WORK, name))
        index = subprocess.Popen([ZRSP, "index", folder, "-o", db, "-j", "1"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        while index.poll() is None:
            try:
                con = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=1)
                done = con.execute("SELECT count(*) FROM recordings").fetchone()[0]
                con.close()
            except sqlite3.Error:
                done = 0
            if done >= 3:
                index.send_signal(signal.SIGKILL)
                break
            time.sleep(0.002)
        index.wait()
        if index.returncode == -signal.SIGKILL:
            break
    if not check(index.returncode == -signal.SIGKILL, "the index ended before it could be killed"):
        return
    con = sqlite3.connect(db)
    check(con.execute("PRAGMA integrity_check").fetchone()[0] == "ok", "the catalogue is damaged after a kill")
    kept = con.execute("SELECT count(*) FROM recordings").fetchone()[0]
    partial = con.execute("SELECT count(*) FROM recordings r WHERE (SELECT count(*) FROM key_frames k "
                          "WHERE k.recording_id = r.id) != r.key_frames").fetchone()[0]
    con.close()
    check(3 <= kept < count and partial == 0, "after the kill: %d files catalogued, %d of them partly" % (kept, partial))
    out, _ = run(["find", db, "--at", "2024-03-01T08:00:01Z"])
    check(len(out.splitlines()) >= 3, "find after the kill: " + out[:200])
    text, _ = run(["index", folder, "-o", db])
    check(": %d files read" % (count - kept) in text and "%d unchanged" % kept in text,
          "the run after the kill, with %d catalogued: %s" % (kept, text))


def test_export_clock():
    """Key frames on whole seconds: the video block that holds one begins with
    the frame before, stamped with the second before. An export that starts
    reading there is placed by the catalogue's time of the key frame."""
    folder = os.path.join(WORK, "cam3")
    os.makedirs(folder)
    video = os.path.join(WORK, "10s.m4v")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-t", "10",
                    "-c:v", "mpeg4", "-g", "25", "-f", "m4v", video], check=True)
    rec = fx.pack(ZRSP, DATA, os.path.join(folder, "0830.bin"), "2024-03-01T08:30:00Z", video=video,
                  audio_bytes=80000, scratch=WORK)
    db = os.path.join(WORK, "clock.db")
    run(["index", folder, "-o", db])
    for first, last in (("08:30:03", "08:30:05"), ("08:30:06", "08:30:07.5")):
        what = "export %s to %s" % (first, last)
        out = os.path.join(WORK, "clock-" + first)
        os.makedirs(out)
        run(["export", db, "--from", "2024-03-01T%sZ" % first, "--to", "2024-03-01T%sZ" % last, "-o", out])
        direct = os.path.join(WORK, "clock-direct-%s.mkv" % first)
        run(["remux", "--from", "2024-03-01T%sZ" % first, "--to", "2024-03-01T%sZ" % last, rec, direct])
        ours, theirs = video_packets(os.path.join(out, "cam3.mkv")), video_packets(direct)
        check(ours == theirs, "%s: %d video packets, a remux of the file gives %d" % (what, len(ours), len(theirs)))
        ours, theirs = audio_packets(os.path.join(out, "cam3.mkv")), audio_packets(direct)
        check(ours and ours == theirs, "%s: audio differs from a remux of the file: %s against %s" %
              (what, ours[:2], theirs[:2]))


def report_undated():
    """Recordings without a clock have no place on a catalogue's timeline: the
    report says how many it leaves out, of which camera, where a camera has
    none with a clock too."""
    root = os.path.join(WORK, "undated")
    for camera in ("yard", "gate"):
        os.makedirs(os.path.join(root, camera))
    fx.pack(ZRSP, DATA, os.path.join(root, "yard", "0800.bin"), "2024-03-01T08:00:00Z", scratch=WORK)
    for camera, fmt in (("yard", "1"), ("gate", "4")):
        run(["pack", "--format", fmt, "--video", os.path.join(DATA, "cif_bitexact.m4v"),
             os.path.join(root, camera, "plain.bin")])
    db = os.path.join(WORK, "undated.db")
    run(["index", root, "-o", db])
    note = "2 recordings without a clock are left out, as no time places them: gate (1), yard (1)"
    out, err = run(["report", db, "--json"])
    report = json.loads(out)
    check([lane["name"] for lane in report["inputs"]] == ["yard (1 recording)"], "undated: lanes %s" %
          [lane["name"] for lane in report["inputs"]])
    check(report["notes"] == [note], "undated: notes %s" % report["notes"])
    check(err == "note: %s\n" % note, "undated: stderr %r" % err)
    page = os.path.join(WORK, "undated.html")
    _, err = run(["report", db, "--camera", "yard", "-o", page])
    text = open(page, encoding="utf-8").read()
    one = "1 recording without a clock is left out, as no time places it: yard (1)"
    check("<p>%s</p>" % one in text and err == "note: %s\n" % one, "undated yard: the page or stderr lacks the note: %r" % err)
    # A camera with no recording the range can show is refused, and says why.
    _, err = run(["report", db, "--camera", "gate", "-o", page], status=2)
    check("no recording of the range (1 recording without a clock is left out" in err, "undated gate: " + err)


def packets_of_one(path):
    out = os.path.join(WORK, os.path.basename(path) + ".mkv")
    run(["remux", path, out])
    return packets(out, "v")


try:
    {"join": test_join, "index": test_index, "export": test_export_clock, "interrupt": test_interrupted_index}[GROUP]()
finally:
    shutil.rmtree(WORK, ignore_errors=True)
if FAILURES:
    print("%d check(s) failed" % len(FAILURES), file=sys.stderr)
    sys.exit(1)
print("ok")
