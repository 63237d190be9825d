"""zrsp.Format names every framing the library knows, by the library's ids."""
import zrsp
from zrsp import _zrsp


def test_format_has_a_member_for_every_framing_of_the_library():
    known = _zrsp.formats()
    assert {member.value for member in zrsp.Format} == {id for id, _, _ in known}
    for id, key, name in known:
        assert zrsp.Format(id).description == name
        assert key and key != "unknown"
    assert zrsp.Format.AUDIO_ONLY.description == "start-code framed stream, audio only"


def test_ids_without_a_framing_have_no_name():
    for id in (0, 2, 99, -1):
        assert _zrsp.format_name(id) == "unknown"
