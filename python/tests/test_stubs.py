"""The type stubs of the compiled part say what it has, and nothing else, so
that editors complete what exists and type checkers refuse what does not.

Two checks, each held to a table of broken stubs that it must refuse:
- mypy's stubtest: every public name of the runtime has a stub and every
  stub a runtime name, classes and members alike, and properties are
  read-only where the runtime's are;
- the parameters of every function and method, which stubtest cannot see in
  a compiled module: they are compared with the signatures pybind11 writes
  at the head of each docstring (names, defaults, positional-only and
  keyword-only, *args and **kwargs, one per overload), properties with the
  runtime's (getter, setter), and the members of enums.
"""
import ast
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import zrsp
from zrsp import _zrsp

STUB_PATH = Path(zrsp.__file__).parent / "_zrsp.pyi"
STUB_TEXT = STUB_PATH.read_text()
ALLOWLIST = Path(__file__).parent / "stubtest_allowlist.txt"


# -- the runtime's signatures, as pybind11 writes them --------------------

def _split_top_level(text):
    """Splits a parameter list at the commas outside brackets and quotes."""
    parts, depth, quote, start = [], 0, None, 0
    for k, c in enumerate(text):
        if quote:
            quote = None if c == quote else quote
        elif c in "'\"":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:k].strip())
            start = k + 1
    if text[start:].strip():
        parts.append(text[start:].strip())
    return parts


def _normalized(params):
    """(name, kind, default) with everything before the last positional-only
    parameter positional-only too, as Python itself requires."""
    last = max((k for k, p in enumerate(params) if p[1] == "positional-only"), default=-1)
    return [(name, "positional-only" if k <= last else kind, default)
            for k, (name, kind, default) in enumerate(params)]


def _runtime_params(head):
    params, keyword_only = [], False
    for piece in _split_top_level(head):
        if piece == "/":
            params = [(n, "positional-only", d) for n, _, d in params]
            continue
        if piece == "*":
            keyword_only = True
            continue
        if piece.startswith("**"):
            params.append((piece[2:].partition(":")[0].strip(), "var-keyword", None))
            continue
        if piece.startswith("*"):
            params.append((piece[1:].partition(":")[0].strip(), "var-positional", None))
            keyword_only = True
            continue
        name, _, rest = piece.partition(":")
        name = name.strip()
        _, has_default, default = rest.partition(" = ")
        # pybind11 names an argument without py::arg argN, and takes it by
        # position only.
        kind = ("positional-only" if re.fullmatch(r"arg\d+", name)
                else "keyword-only" if keyword_only else "positional")
        params.append((name, kind, default.strip() if has_default else None))
    return _normalized(params)


def runtime_signatures(function, name):
    """The parameters of each overload of a pybind11 function; None when its
    docstring carries no signature (a function pybind11 did not make)."""
    doc = getattr(function, "__doc__", None) or ""
    lines = doc.splitlines()
    if len(lines) > 1 and lines[1] == "Overloaded function.":
        heads = re.findall(rf"^\d+\. {re.escape(name)}\((.*)\) -> .*$", doc, re.M)
    else:
        match = re.match(rf"{re.escape(name)}\((.*)\) -> .*$", lines[0]) if lines else None
        heads = [match.group(1)] if match else []
    return [_runtime_params(h) for h in heads] or None


# -- the stub's signatures --------------------------------------------------

def _stub_params(function):
    a = function.args
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + list(a.defaults)
    params = []
    for k, (arg, default) in enumerate(zip(positional, defaults)):
        # Also the older convention: a name that begins with two underscores.
        only = k < len(a.posonlyargs) or (arg.arg.startswith("__") and not arg.arg.endswith("__"))
        params.append((arg.arg, "positional-only" if only else "positional", default))
    if a.vararg:
        params.append((a.vararg.arg, "var-positional", None))
    params += [(arg.arg, "keyword-only", default) for arg, default in zip(a.kwonlyargs, a.kw_defaults)]
    if a.kwarg:
        params.append((a.kwarg.arg, "var-keyword", None))
    return _normalized(params)


def _decorators(function):
    return {d.id if isinstance(d, ast.Name) else d.attr for d in function.decorator_list}


def stub_members(body):
    """name -> ("function", [params per overload]) or ("property", setter?)."""
    members = {}
    for node in body:
        if not isinstance(node, ast.FunctionDef):
            continue
        decorators = _decorators(node)
        if "property" in decorators:
            members[node.name] = ("property", False)
        elif "setter" in decorators:
            members[node.name] = ("property", True)
        else:
            kind, overloads = members.get(node.name, ("function", []))
            members[node.name] = ("function", overloads + [_stub_params(node)])
    return members


# -- the comparison ----------------------------------------------------------

def _same_default(stub, runtime):
    if (stub is None) != (runtime is None):
        return False
    if stub is None or (isinstance(stub, ast.Constant) and stub.value is Ellipsis):
        return True
    try:
        return ast.literal_eval(stub) == ast.literal_eval(runtime)
    except ValueError:
        return False


def _compare_params(where, stub, runtime):
    if len(stub) != len(runtime):
        return [f"{where}: the stub has {len(stub)} parameters, the runtime {len(runtime)}: "
                f"{[p[0] for p in stub]} against {[p[0] for p in runtime]}"]
    faults = []
    for (s_name, s_kind, s_default), (r_name, r_kind, r_default) in zip(stub, runtime):
        if s_kind != r_kind:
            faults.append(f"{where}({s_name}): {s_kind} in the stub, {r_kind} at runtime ({r_name})")
        elif s_kind != "positional-only" and s_name != r_name:
            faults.append(f"{where}: parameter {s_name} in the stub is {r_name} at runtime")
        if not _same_default(s_default, r_default):
            shown = ast.unparse(s_default) if s_default is not None else "none"
            faults.append(f"{where}({s_name}): default {shown} in the stub, {r_default or 'none'} at runtime")
    return faults


def _compare_member(where, name, stub, runtime):
    kind, detail = stub
    if kind == "property":
        if not isinstance(runtime, property):
            return [f"{where}: a property in the stub, {type(runtime).__name__} at runtime"]
        if detail != (runtime.fset is not None):
            return [f"{where}: {'settable' if detail else 'read-only'} in the stub, "
                    f"{'settable' if runtime.fset else 'read-only'} at runtime"]
        return []
    if isinstance(runtime, property):
        return [f"{where}: a function in the stub, a property at runtime"]
    signatures = runtime_signatures(runtime, name)
    if signatures is None:
        return [f"{where}: the runtime has no signature to compare with"]
    if len(detail) != len(signatures):
        return [f"{where}: {len(detail)} overloads in the stub, {len(signatures)} at runtime"]
    faults = []
    for k, (s, r) in enumerate(zip(detail, signatures)):
        faults += _compare_params(where if len(detail) == 1 else f"{where} overload {k + 1}", s, r)
    return faults


def _enum_faults(stub_class, runtime_class):
    """A pybind11 enum's members (in its __members__) against the stub's
    ClassVar[Class] attributes; stubtest sees only those the stub lacks."""
    runtime = getattr(runtime_class, "__members__", None)
    if not isinstance(runtime, dict):
        return []
    stubbed = {node.target.id for node in stub_class.body
               if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name)
               and ast.unparse(node.annotation) == f"ClassVar[{stub_class.name}]"}
    faults = []
    if stubbed - set(runtime):
        faults.append(f"{stub_class.name}: members {sorted(stubbed - set(runtime))} in the stub only")
    if set(runtime) - stubbed:
        faults.append(f"{stub_class.name}: members {sorted(set(runtime) - stubbed)} at runtime only")
    return faults


def stub_faults(stub_text, module):
    """What the stub of `module` says that its runtime does not."""
    faults = []
    tree = ast.parse(stub_text)
    for name, member in stub_members(tree.body).items():
        if not hasattr(module, name):
            faults.append(f"{name}: not at runtime")
        else:
            faults += _compare_member(name, name, member, getattr(module, name))
    for node in tree.body:
        if not isinstance(node, ast.ClassDef) or not hasattr(module, node.name):
            continue
        runtime_class = getattr(module, node.name)
        members = stub_members(node.body)
        for name, member in members.items():
            where = f"{node.name}.{name}"
            if name not in vars(runtime_class):
                if name != "__buffer__":  # the buffer protocol, a method only from Python 3.12 on
                    faults.append(f"{where}: not at runtime")
                continue
            faults += _compare_member(where, name, member, vars(runtime_class)[name])
        faults += _enum_faults(node, runtime_class)
        # stubtest leaves __init__ to the allowlist (pybind11's placeholder of
        # a class without a constructor), so a real constructor is checked here.
        constructor = vars(runtime_class).get("__init__")
        if runtime_signatures(constructor, "__init__") and "__init__" not in members:
            faults.append(f"{node.name}.__init__: a constructor at runtime, none in the stub")
    return faults


def run_stubtest(stub_dir, cache_dir):
    # MYPYPATH comes before the installed package: a stub put there is the
    # one held to the runtime.
    env = dict(os.environ, MYPY_CACHE_DIR=str(cache_dir))
    if stub_dir is not None:
        env["MYPYPATH"] = str(stub_dir)
    return subprocess.run([sys.executable, "-m", "mypy.stubtest", "zrsp._zrsp", "--allowlist", str(ALLOWLIST)],
                          env=env, capture_output=True, text=True)


# -- the tests ------------------------------------------------------------------

def test_stubtest_finds_the_stubs_and_the_runtime_in_agreement(tmp_path):
    result = run_stubtest(None, tmp_path / "cache")
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_parameters_of_every_stub_are_the_runtimes():
    assert stub_faults(STUB_TEXT, _zrsp) == []


def _break(old, new):
    assert old in STUB_TEXT, old  # the table follows the stub
    return STUB_TEXT.replace(old, new, 1)


# Each broken stub, and a piece of what the check must say about it.
BROKEN_PARAMETERS = {
    "renamed": (_break("def feed(self, data:", "def feed(self, chunk:"), "Parser.feed: parameter chunk"),
    "default left out": (_break("keyframes_only: bool = False", "keyframes_only: bool"), "Parser.__init__"),
    "default wrong": (_break("keyframes_only: bool = False", "keyframes_only: bool = True"),
                      "Parser.__init__(keyframes_only): default True"),
    "default added": (_break("copy: bool) -> PacketIterator", "copy: bool = ...) -> PacketIterator"),
                      "NativeRecording.packets(copy)"),
    "parameter added": (_break("def timeline_at(self, utc_us: int)", "def timeline_at(self, utc_us: int, strict: bool)"),
                        "NativeRecording.timeline_at: the stub has 3"),
    "parameter left out": (_break("def thumbnail(self, time_us: int, width: int)", "def thumbnail(self, time_us: int)"),
                           "NativeRecording.thumbnail: the stub has 2"),
    "by name, though position only": (_break("def format_name(id: int, /)", "def format_name(id: int)"),
                                      "format_name(id): positional in the stub, positional-only"),
    "keyword-only": (_break("skip: int,\n          keep_partial", "skip: int, *,\n          keep_partial"),
                     "remux(keep_partial): keyword-only in the stub"),
    "*args named otherwise": (_break("def __exit__(self, *args: object)", "def __exit__(self, *exc: object)"),
                              "Parser.__exit__: parameter exc"),
    "an overload left out": (_break("    @overload\n    def __getitem__(self, index: slice, /) -> Union[\"PacketView\", bytes]: ...\n", ""),
                             "PacketView.__getitem__"),
    "a property as a method": (_break("    @property\n    def nbytes(self) -> int: ...", "    def nbytes(self) -> int: ..."),
                               "PacketView.nbytes: a function in the stub, a property at runtime"),
    "a method as a property": (_break("    def close(self) -> List[Frame]: ...", "    @property\n    def close(self) -> List[Frame]: ..."),
                               "Parser.close: a property in the stub"),
    "a read-only property settable": (_break("    @property\n    def valid(self) -> bool: ...",
                                             "    @property\n    def valid(self) -> bool: ...\n"
                                             "    @valid.setter\n    def valid(self, value: bool) -> None: ..."),
                                      "PacketView.valid: settable in the stub, read-only at runtime"),
    "a method the runtime lacks": (_break("    def tobytes(self) -> bytes: ...", "    def tobytes(self) -> bytes: ...\n    def tolist(self) -> List[int]: ..."),
                                   "PacketView.tolist: not at runtime"),
    "an enum member the runtime lacks": (_break("    PARTIAL: ClassVar[PacketFlag]\n", "    PARTIAL: ClassVar[PacketFlag]\n    CUT: ClassVar[PacketFlag]\n"),
                                         "PacketFlag: members ['CUT'] in the stub only"),
    "an enum member left out": (_break("    PARTIAL: ClassVar[PacketFlag]\n", ""), "PacketFlag: members ['PARTIAL'] at runtime only"),
    "a constructor left out": (_break("    def __init__(self, keyframes_only: bool = False) -> None: ...\n", ""),
                               "Parser.__init__: a constructor at runtime, none in the stub"),
}


@pytest.mark.parametrize("broken, expected", BROKEN_PARAMETERS.values(), ids=BROKEN_PARAMETERS.keys())
def test_the_parameter_check_refuses_a_wrong_stub(broken, expected):
    faults = stub_faults(broken, _zrsp)
    assert any(expected in f for f in faults), faults


BROKEN_NAMES = {
    "a method left out": (_break("    def tobytes(self) -> bytes: ...\n", ""), "PacketView.tobytes is not present in stub"),
    "a function left out": (_break("def camera_file_name(camera: str) -> str: ...\n", ""),
                            "camera_file_name is not present in stub"),
    "a class the runtime lacks": (STUB_TEXT + "\nclass PacketQueue:\n    def put(self, packet: Packet) -> None: ...\n",
                                  "PacketQueue is not present at runtime"),
    "a read-only property as an attribute": (_break("    @property\n    def valid(self) -> bool: ...", "    valid: bool"),
                                             "PacketView.valid is read-only at runtime but not in the stub"),
    "an enum member left out": (_break("    PARTIAL: ClassVar[PacketFlag]\n", ""), "PacketFlag.PARTIAL is not present in stub"),
    "a module constant of another type": (_break("CATALOGUE_SCHEMA_VERSION: int", "CATALOGUE_SCHEMA_VERSION: str"),
                                          "CATALOGUE_SCHEMA_VERSION"),
}


@pytest.mark.parametrize("broken, expected", BROKEN_NAMES.values(), ids=BROKEN_NAMES.keys())
def test_stubtest_refuses_a_wrong_stub(tmp_path, broken, expected):
    package = tmp_path / "stubs" / "zrsp"
    package.mkdir(parents=True)
    (package / "__init__.pyi").write_text("")
    (package / "_zrsp.pyi").write_text(broken)
    result = run_stubtest(tmp_path / "stubs", tmp_path / "cache")
    assert result.returncode != 0 and expected in result.stdout, result.stdout + result.stderr


def test_every_stubbed_name_exists():
    stubs = ast.parse(STUB_TEXT)
    for node in stubs.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            assert hasattr(_zrsp, node.name), node.name
        if isinstance(node, ast.ClassDef):
            runtime = getattr(_zrsp, node.name)
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and member.name not in ("__buffer__",):
                    assert hasattr(runtime, member.name), f"{node.name}.{member.name}"


def test_every_public_class_is_stubbed():
    stubs = ast.parse(STUB_TEXT)
    stubbed = {node.name for node in stubs.body if isinstance(node, ast.ClassDef)}
    public = {name for name in dir(_zrsp) if isinstance(getattr(_zrsp, name), type) and not name.startswith("_")}
    assert public == stubbed
    for name in zrsp.__all__:
        assert hasattr(zrsp, name), name
