"""The type stubs of the compiled part name what it has, so that editors
complete what exists."""
import ast
from pathlib import Path

import zrsp
from zrsp import _zrsp

STUBS = ast.parse((Path(zrsp.__file__).parent / "_zrsp.pyi").read_text())


def test_every_stubbed_name_exists():
    for node in STUBS.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            assert hasattr(_zrsp, node.name), node.name
        if isinstance(node, ast.ClassDef):
            runtime = getattr(_zrsp, node.name)
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and member.name not in ("__buffer__",):
                    assert hasattr(runtime, member.name), f"{node.name}.{member.name}"


def test_every_public_class_is_stubbed():
    stubbed = {node.name for node in STUBS.body if isinstance(node, ast.ClassDef)}
    public = {name for name in dir(_zrsp) if isinstance(getattr(_zrsp, name), type) and not name.startswith("_")}
    assert public == stubbed
    for name in zrsp.__all__:
        assert hasattr(zrsp, name), name
