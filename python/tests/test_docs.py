"""The recipes of docs/python.md run as written."""
import re
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT, SAMPLES

DOC = (ROOT / "docs" / "python.md").read_text()


def recipe(title):
    return re.search(r"### " + re.escape(title) + r".*?```python\n(.*?)```", DOC, re.S).group(1)


def run(code, cwd):
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, capture_output=True, text=True, check=True).stdout


def test_gaps_of_every_file_in_a_folder(tmp_path, packed_dir):
    folder = tmp_path / "recordings"
    folder.mkdir()
    for sample in SAMPLES.glob("*.bin"):
        shutil.copy(sample, folder)
    shutil.copy(packed_dir / "gap.bin", folder)
    (folder / "notes.bin").write_text("not a recording\n")
    lines = run(recipe("List the gaps of every recording in a folder"), tmp_path).splitlines()
    assert "format4_d1_mulaw.bin: 1 segments, 10.0 s" in lines
    at = lines.index(next(line for line in lines if line.startswith("gap.bin: 2 segments")))
    assert re.fullmatch(r"  2024-03-01 08:30:\d\d to 09:30:00: 3597.0 s", lines[at + 1])
    assert any(line.startswith("notes.bin: ") and "no known stream format" in line for line in lines)


@pytest.mark.skipif(shutil.which("ffmpeg") is None, reason="needs ffmpeg")
def test_frames_between_two_times_to_a_decoder(tmp_path):
    code = recipe("The frames between two times, to a decoder")
    run(code.replace('"recording.bin"', repr(str(SAMPLES / "format5_cif_bf2_mulaw.bin"))), tmp_path)
    pictures = sorted(tmp_path.glob("frame*.png"))
    assert len(pictures) == 2 and all(p.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" for p in pictures)


def test_batch_remux_with_a_process_pool(tmp_path):
    folder = tmp_path / "recordings"
    folder.mkdir()
    for sample in SAMPLES.glob("*.bin"):
        shutil.copy(sample, folder)
    (folder / "notes.bin").write_text("not a recording\n")
    (tmp_path / "batch.py").write_text(recipe("Remux a batch of recordings with a process pool"))
    lines = subprocess.run([sys.executable, "batch.py"], cwd=tmp_path, capture_output=True, text=True,
                           check=True).stdout.splitlines()
    assert len(lines) == 6
    assert "format4_d1_mulaw.bin: 10.0 s, 0 gaps" in lines
    assert any(line.startswith("notes.bin: ") and "no known stream format" in line for line in lines)
    assert sorted(p.name for p in folder.glob("*.mkv")) == sorted(p.stem + ".mkv" for p in SAMPLES.glob("*.bin"))
