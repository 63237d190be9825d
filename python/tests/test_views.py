"""Packets without copies: their bytes are the recording's until the next
packet, and every use after that raises BufferError instead of reading memory
that was reused. Run under AddressSanitizer too (scripts/test-python.sh)."""
import gc
import io
import weakref

import pytest

import zrsp
from conftest import SAMPLES

PATHS = [SAMPLES / "format5_cif_bf2_mulaw.bin", SAMPLES / "format3_xvid_s16le.bin"]


@pytest.mark.parametrize("path", PATHS, ids=lambda p: p.stem)
def test_views_hold_the_packet_bytes_until_the_next_packet(path):
    with zrsp.open(path) as rec:
        copies = [p.data for p in rec]
    with zrsp.open(path) as rec:
        before = None
        for k, p in enumerate(rec.packets(copy=False)):
            if before is not None:
                stale_packet, stale_view, stale_slice = before
                assert not stale_view.valid
                for use in (lambda: stale_packet.data, stale_packet.view, lambda: bytes(stale_view),
                            lambda: stale_view[0], lambda: stale_view[1:3], lambda: memoryview(stale_view),
                            stale_view.tobytes, lambda: bytes(stale_slice), lambda: stale_view == b""):
                    with pytest.raises(BufferError):
                        use()
            view = p.view()
            assert isinstance(view, zrsp.PacketView) and view.valid
            assert len(view) == p.size and bytes(view) == copies[k]
            assert view == copies[k] and view == bytearray(copies[k]) and view != copies[k][1:] and view != "text"
            assert view[0] == copies[k][0] and view[-1] == copies[k][-1]
            assert bytes(view[2:9]) == copies[k][2:9] and view[::2] == copies[k][::2]
            with memoryview(view) as m:
                assert m.readonly and m.tobytes() == copies[k]
            before = (p, view, view[1:5])
        assert k + 1 == len(copies)


def test_data_taken_before_the_next_packet_stays():
    with zrsp.open(PATHS[0]) as rec:
        kept = []
        for p in rec.packets(copy=False):
            kept.append((p, p.data))
        expected = [p.data for p in rec]
    assert [p.data for p, _ in kept] == [d for _, d in kept] == expected


def test_an_exported_buffer_holds_the_recording_back():
    with zrsp.open(PATHS[0]) as rec:
        expected = [p.data for p in rec]

        it = rec.packets(copy=False)
        first = next(it)
        held = memoryview(first.view())
        with pytest.raises(BufferError, match="still held"):
            next(it)
        assert held.tobytes() == first.data  # still the first packet's bytes
        with pytest.raises(BufferError):
            rec.packets()  # a new iteration would reuse them too
        held.release()
        assert next(it).data == expected[1]


def test_closing_with_an_exported_buffer_keeps_its_memory():
    rec = zrsp.open(PATHS[1])
    p = next(iter(rec.packets(copy=False)))
    expected = bytes(p.view())
    held = memoryview(p.view())
    rec.close()
    assert rec.closed
    with pytest.raises(ValueError, match="closed"):
        next(iter(rec))
    del rec, p
    gc.collect()
    assert held.tobytes() == expected
    held.release()


def test_closing_lets_the_file_go_while_an_exported_buffer_keeps_its_bytes():
    with open(PATHS[1], "rb") as f:
        data = f.read()
    file = io.BytesIO(data)
    rec = zrsp.open(file)
    first = next(iter(rec.packets(copy=False)))
    expected = bytes(first.view())
    held = memoryview(first.view())
    gone = weakref.ref(file)
    rec.close()
    del file
    gc.collect()
    assert gone() is None  # the recording let its input go, though the bytes are still exported
    del rec, first
    gc.collect()
    assert held.tobytes() == expected and held.readonly
    held.release()


def test_views_end_when_the_recording_closes():
    with zrsp.open(PATHS[1]) as rec:
        p = next(iter(rec.packets(copy=False)))
        view = p.view()
    with pytest.raises(BufferError):
        bytes(view)
    with pytest.raises(BufferError):
        p.data


def test_copies_are_the_default_and_stay():
    with zrsp.open(PATHS[0]) as rec:
        packets = list(rec)
        views = [p.view() for p in packets]
    assert all(isinstance(v, memoryview) and v.tobytes() == p.data for v, p in zip(views, packets))
    assert isinstance(packets[0].data, bytes)
