"""Errors are Python exceptions with the zrsp tool's messages."""
import io
import os

import pytest

import zrsp
from conftest import SAMPLES, tool_error


@pytest.fixture
def bad_files(tmp_path):
    empty = tmp_path / "empty.bin"
    empty.write_bytes(b"")
    noise = tmp_path / "noise.bin"
    noise.write_bytes(os.urandom(100_000).replace(b"\x00\x00\x01", b"\x00\x02\x01"))
    zeros = tmp_path / "zeros.bin"
    zeros.write_bytes(bytes(5000))
    return dict(missing=tmp_path / "missing.bin", folder=tmp_path, empty=empty, noise=noise, zeros=zeros)


@pytest.mark.parametrize("case, exception", [
    ("missing", FileNotFoundError),
    ("folder", IsADirectoryError),
    ("empty", zrsp.FormatError),
    ("noise", zrsp.FormatError),
    ("zeros", zrsp.FormatError),
])
def test_bad_inputs_raise_with_the_tool_message(bad_files, case, exception):
    path = bad_files[case]
    with pytest.raises(exception) as raised:
        zrsp.open(path)
    assert str(raised.value) == tool_error("info", path)
    if isinstance(raised.value, OSError):
        assert raised.value.errno in (2, 21)
    else:
        assert isinstance(raised.value, ValueError)


def test_a_file_without_permission(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root reads every file")
    path = tmp_path / "locked.bin"
    path.write_bytes(b"x")
    path.chmod(0)
    with pytest.raises(PermissionError) as raised:
        zrsp.open(path)
    assert str(raised.value) == tool_error("info", path)


def test_file_object_errors_pass_through():
    class Broken(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, buffer):
            raise ConnectionResetError("the recorder went away")

    with pytest.raises(ConnectionResetError, match="went away"):
        zrsp.open(Broken())

    class BreaksLater(io.BytesIO):
        def readinto(self, buffer):
            if self.tell() > 100_000:
                raise TimeoutError("no more")
            return super().readinto(buffer)

    with zrsp.open(BreaksLater((SAMPLES / "format6_cif_mulaw.bin").read_bytes())) as rec:
        with pytest.raises(TimeoutError):
            list(rec.packets())


def test_a_file_named_dash_is_a_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError, match="cannot open ./-"):
        zrsp.open("-")
    (tmp_path / "-").write_bytes((SAMPLES / "format4_d1_mulaw.bin").read_bytes())
    with zrsp.open("-") as rec:
        assert rec.format == zrsp.Format.START_CODE


def test_wrong_kinds_of_source():
    with pytest.raises(TypeError, match="binary mode"):
        zrsp.open(io.StringIO("text"))
    with pytest.raises(TypeError, match="BytesIO"):
        zrsp.open((SAMPLES / "format4_d1_mulaw.bin").read_bytes())
    with pytest.raises(TypeError, match="read"):
        zrsp.open(42)
    with pytest.raises(TypeError):
        zrsp.open(io.BytesIO(b"text"), start="yesterday")


def test_a_closed_recording():
    rec = zrsp.open(SAMPLES / "format4_d1_mulaw.bin")
    it = iter(rec)
    next(it)
    rec.close()
    rec.close()
    assert rec.closed and "closed" in repr(rec)
    for use in (lambda: next(it), lambda: rec.streams, lambda: list(rec)):
        with pytest.raises(ValueError, match="closed recording"):
            use()
