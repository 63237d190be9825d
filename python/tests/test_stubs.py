"""The type stubs of the compiled part say what it has, and nothing else, so
that editors complete what exists and type checkers refuse what does not.

Three checks, each held to a table of broken stubs that it must refuse:
- mypy's stubtest: every public name of the runtime has a stub and every
  stub a runtime name, classes and members alike, and properties are
  read-only where the runtime's are;
- the parameters of every function and method, which stubtest cannot see in
  a compiled module: they are compared with the signatures pybind11 writes
  at the head of each docstring (names, defaults, positional-only and
  keyword-only, *args and **kwargs, one per overload, and the types of the
  parameters and of what is returned), properties with the runtime's
  (getter, setter, the type the getter returns), and the members of enums;
- where pybind11's signature says only `object`, `list` or `dict` (a
  py::object made by hand), what the runtime returns: every such property
  and method is called on real packets, views, frames and recordings, and
  each value must be of the type the stub gives.
"""
import ast
import collections.abc
import os
import re
import subprocess
import sys
import typing
from pathlib import Path
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

import pytest

import zrsp
from conftest import SAMPLES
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
    """(name, kind, default, type) with everything before the last
    positional-only parameter positional-only too, as Python itself requires."""
    last = max((k for k, p in enumerate(params) if p[1] == "positional-only"), default=-1)
    return [(name, "positional-only" if k <= last else kind, default, annotation)
            for k, (name, kind, default, annotation) in enumerate(params)]


def _runtime_params(head):
    params, keyword_only = [], False
    for piece in _split_top_level(head):
        if piece == "/":
            params = [(n, "positional-only", d, t) for n, _, d, t in params]
            continue
        if piece == "*":
            keyword_only = True
            continue
        if piece.startswith("*"):
            # pybind11 writes *args and **kwargs without a type.
            stars = "var-keyword" if piece.startswith("**") else "var-positional"
            params.append((piece.lstrip("*").partition(":")[0].strip(), stars, None, "object"))
            keyword_only = True
            continue
        name, _, rest = piece.partition(":")
        name = name.strip()
        annotation, has_default, default = rest.partition(" = ")
        # pybind11 names an argument without py::arg argN, and takes it by
        # position only.
        kind = ("positional-only" if re.fullmatch(r"arg\d+", name)
                else "keyword-only" if keyword_only else "positional")
        params.append((name, kind, default.strip() if has_default else None, annotation.strip()))
    return _normalized(params)


def runtime_signatures(function, name):
    """(parameters, type returned) of each overload of a pybind11 function;
    None when its docstring carries no signature (a function pybind11 did not
    make). A property's getter has no name of its own, or the property's."""
    doc = getattr(function, "__doc__", None) or ""
    lines = doc.splitlines()
    if len(lines) > 1 and lines[1] == "Overloaded function.":
        heads = re.findall(rf"^\d+\. {re.escape(name)}\((.*)\) -> (.*)$", doc, re.M)
    else:
        match = re.match(rf"(?:{re.escape(name)})?\((.*)\) -> (.*)$", lines[0]) if lines else None
        heads = [match.groups()] if match else []
    return [(_runtime_params(params), returned) for params, returned in heads] or None


# -- the stub's signatures --------------------------------------------------

def _stub_params(function):
    a = function.args
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + list(a.defaults)
    params = []
    for k, (arg, default) in enumerate(zip(positional, defaults)):
        # Also the older convention: a name that begins with two underscores.
        only = k < len(a.posonlyargs) or (arg.arg.startswith("__") and not arg.arg.endswith("__"))
        params.append((arg.arg, "positional-only" if only else "positional", default, arg.annotation))
    if a.vararg:
        params.append((a.vararg.arg, "var-positional", None, a.vararg.annotation))
    params += [(arg.arg, "keyword-only", default, arg.annotation)
               for arg, default in zip(a.kwonlyargs, a.kw_defaults)]
    if a.kwarg:
        params.append((a.kwarg.arg, "var-keyword", None, a.kwarg.annotation))
    return _normalized(params)


def _decorators(function):
    return {d.id if isinstance(d, ast.Name) else d.attr for d in function.decorator_list}


def stub_members(body):
    """name -> ("function", [(params, type returned) per overload]) or
    ("property", (setter?, type returned))."""
    members = {}
    for node in body:
        if not isinstance(node, ast.FunctionDef):
            continue
        decorators = _decorators(node)
        if "property" in decorators:
            members[node.name] = ("property", (False, node.returns))
        elif "setter" in decorators:
            members[node.name] = ("property", (True, members.get(node.name, ("", (False, None)))[1][1]))
        else:
            kind, overloads = members.get(node.name, ("function", []))
            members[node.name] = ("function", overloads + [(_stub_params(node), node.returns)])
    return members


# -- types ---------------------------------------------------------------------

# What pybind11 writes for a parameter or result, as a type: a py::object
# (object, handle) says nothing, py::list and py::dict only the container.
RUNTIME_TYPES = {"Optional": Optional, "List": List, "Dict": Dict, "Tuple": Tuple, "Union": Union,
                 "Iterator": Iterator, "int": int, "float": float, "bool": bool, "str": str, "bytes": bytes,
                 "slice": slice, "None": None, "object": Any, "handle": Any, "list": List[Any],
                 "dict": Dict[Any, Any], "tuple": Tuple[Any, ...], "iterator": Iterator[Any], "zrsp": zrsp}


def runtime_type(text):
    return _plain(eval(text, dict(RUNTIME_TYPES)))


def _stub_namespace(tree, module):
    """The names a stub's annotations use: its imports and the module's classes."""
    namespace = {name: value for name, value in vars(module).items() if isinstance(value, type)}
    for node in tree.body:
        if isinstance(node, (ast.Import, ast.ImportFrom)):
            exec(compile(ast.Module([node], []), "<stub>", "exec"), namespace)
    return namespace


class _Unquoted(ast.NodeTransformer):
    """A quoted name in an annotation ("PacketView") as the name itself."""

    def visit_Constant(self, node):
        if isinstance(node.value, str):
            return ast.parse(node.value, mode="eval").body
        return node


def stub_type(annotation, namespace):
    expression = ast.Expression(_Unquoted().visit(ast.parse(ast.unparse(annotation), mode="eval").body))
    return _plain(eval(compile(expression, "<stub>", "eval"), dict(namespace)))


def _plain(tp):
    return type(None) if tp is None else tp


def shown(tp):
    if tp is type(None):
        return "None"
    if isinstance(tp, type) and not get_args(tp):
        return tp.__qualname__
    return str(tp).replace("typing.", "").replace("zrsp._zrsp.", "").replace("NoneType", "None")


get_args, get_origin = typing.get_args, typing.get_origin


def fits(stub, runtime):
    """Whether the stub's type is the runtime's, or says more where the
    runtime's says only object, or a container without its contents."""
    if runtime is Any:
        return True
    stub_origin, runtime_origin = get_origin(stub) or stub, get_origin(runtime) or runtime
    stub_args, runtime_args = get_args(stub), get_args(runtime)
    if runtime_origin is Union:
        return (stub_origin is Union and all(any(fits(s, r) for r in runtime_args) for s in stub_args)
                and all(any(fits(s, r) for s in stub_args) for r in runtime_args))
    if stub_origin is not runtime_origin:
        return False
    if all(r is Any or r is Ellipsis for r in runtime_args):
        return True
    return len(stub_args) == len(runtime_args) and all(fits(s, r) for s, r in zip(stub_args, runtime_args))


def holds(value, tp):
    """Whether a value the runtime returned is of the stub's type."""
    if tp is Any or tp is object:
        return True
    origin, args = get_origin(tp), get_args(tp)
    if origin is Union:
        return any(holds(value, a) for a in args)
    if origin in (list, dict, tuple) and not args:  # a bare List, Dict or Tuple
        return isinstance(value, origin)
    if origin is list:
        return isinstance(value, list) and all(holds(v, args[0]) for v in value)
    if origin is dict:
        return isinstance(value, dict) and all(holds(k, args[0]) and holds(v, args[1]) for k, v in value.items())
    if origin is tuple:
        if not isinstance(value, tuple):
            return False
        if args[-1] is Ellipsis:
            return all(holds(v, args[0]) for v in value)
        return len(value) == len(args) and all(holds(v, a) for v, a in zip(value, args))
    if origin is collections.abc.Iterator:
        return isinstance(value, collections.abc.Iterator)
    # Exactly: True is an int to Python, but a stub's int is not a bool.
    if tp in (int, float):
        return type(value) is tp
    if isinstance(tp, type):
        return isinstance(value, tp)
    raise AssertionError(f"no check for the type {tp}")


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


def _type_fault(where, stub, runtime, namespace):
    """`stub` an annotation, `runtime` pybind11's text of the type."""
    try:
        stub_tp = stub_type(stub, namespace)
    except NameError as error:
        return [f"{where}: {error} in the stub"]
    runtime_tp = runtime_type(runtime)
    if fits(stub_tp, runtime_tp):
        return []
    return [f"{where}: {shown(stub_tp)} in the stub, {shown(runtime_tp)} at runtime"]


def _compare_params(where, stub, runtime, namespace):
    (stub, stub_returns), (runtime, runtime_returns) = stub, runtime
    if len(stub) != len(runtime):
        return [f"{where}: the stub has {len(stub)} parameters, the runtime {len(runtime)}: "
                f"{[p[0] for p in stub]} against {[p[0] for p in runtime]}"]
    faults = []
    for k, ((s_name, s_kind, s_default, s_type), (r_name, r_kind, r_default, r_type)) in enumerate(zip(stub, runtime)):
        if s_kind != r_kind:
            faults.append(f"{where}({s_name}): {s_kind} in the stub, {r_kind} at runtime ({r_name})")
        elif s_kind != "positional-only" and s_name != r_name:
            faults.append(f"{where}: parameter {s_name} in the stub is {r_name} at runtime")
        if not _same_default(s_default, r_default):
            shown_default = ast.unparse(s_default) if s_default is not None else "none"
            faults.append(f"{where}({s_name}): default {shown_default} in the stub, {r_default or 'none'} at runtime")
        if s_type is None:
            if not (k == 0 and s_name == "self"):
                faults.append(f"{where}({s_name}): no type in the stub")
        else:
            faults += _type_fault(f"{where}({s_name})", s_type, r_type, namespace)
    if stub_returns is None:
        faults.append(f"{where}: no type returned in the stub")
    else:
        faults += _type_fault(f"{where} returns", stub_returns, runtime_returns, namespace)
    return faults


def _compare_member(where, name, stub, runtime, namespace):
    kind, detail = stub
    if kind == "property":
        if not isinstance(runtime, property):
            return [f"{where}: a property in the stub, {type(runtime).__name__} at runtime"]
        settable, returns = detail
        if settable != (runtime.fset is not None):
            return [f"{where}: {'settable' if settable else 'read-only'} in the stub, "
                    f"{'settable' if runtime.fset else 'read-only'} at runtime"]
        getter = runtime_signatures(runtime.fget, name)
        if getter is None:
            return [f"{where}: the runtime's getter has no signature to compare with"]
        if returns is None:
            return [f"{where}: no type in the stub"]
        return _type_fault(where, returns, getter[0][1], namespace)
    if isinstance(runtime, property):
        return [f"{where}: a function in the stub, a property at runtime"]
    signatures = runtime_signatures(runtime, name)
    if signatures is None:
        return [f"{where}: the runtime has no signature to compare with"]
    if len(detail) != len(signatures):
        return [f"{where}: {len(detail)} overloads in the stub, {len(signatures)} at runtime"]
    faults = []
    for k, (s, r) in enumerate(zip(detail, signatures)):
        faults += _compare_params(where if len(detail) == 1 else f"{where} overload {k + 1}", s, r, namespace)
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
    namespace = _stub_namespace(tree, module)
    for name, member in stub_members(tree.body).items():
        if not hasattr(module, name):
            faults.append(f"{name}: not at runtime")
        else:
            faults += _compare_member(name, name, member, getattr(module, name), namespace)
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
            faults += _compare_member(where, name, member, vars(runtime_class)[name], namespace)
        faults += _enum_faults(node, runtime_class)
        # stubtest leaves __init__ to the allowlist (pybind11's placeholder of
        # a class without a constructor), so a real constructor is checked here.
        constructor = vars(runtime_class).get("__init__")
        if runtime_signatures(constructor, "__init__") and "__init__" not in members:
            faults.append(f"{node.name}.__init__: a constructor at runtime, none in the stub")
    return faults


# -- what the runtime returns, where its signature does not say ----------------

def _imprecise(tp):
    """Whether a runtime type leaves the rest to the stub: object, or a
    container whose contents pybind11 does not know."""
    return tp is Any or any(_imprecise(a) for a in get_args(tp) if a is not Ellipsis)


def stub_returns(stub_text, module):
    """where -> the types the stub says it returns (one per overload), for
    every property and method of the stub's classes and its functions, and
    the types of its attributes and constants (ClassVar[T] as T)."""
    tree = ast.parse(stub_text)
    namespace = _stub_namespace(tree, module)
    scopes = [("", tree.body)] + [(f"{node.name}.", node.body) for node in tree.body if isinstance(node, ast.ClassDef)]
    returns = {}
    for prefix, body in scopes:
        for name, (kind, detail) in stub_members(body).items():
            annotations = [detail[1]] if kind == "property" else [r for _, r in detail]
            returns[prefix + name] = [stub_type(a, namespace) for a in annotations if a is not None]
        for node in body:
            if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
                annotation = node.annotation
                if isinstance(annotation, ast.Subscript) and ast.unparse(annotation.value) == "ClassVar":
                    annotation = annotation.slice
                returns[prefix + node.target.id] = [stub_type(annotation, namespace)]
    return returns


def value_faults(stub_text, module, observed):
    """The values the runtime returned that are not of the stub's type."""
    faults = []
    returns = stub_returns(stub_text, module)
    for where, values in observed.items():
        if where not in returns:
            continue
        for value in values:
            if not any(holds(value, tp) for tp in returns[where]):
                faults.append(f"{where}: {' or '.join(shown(tp) for tp in returns[where])} in the stub, "
                              f"{type(value).__qualname__} returned ({value!r:.60})")
                break
    return faults


class Observed(dict):
    """where -> the values returned; `unavailable`: what this build lacks."""
    unavailable = frozenset()


def _observe_properties(obj, observed):
    for name, member in vars(type(obj)).items():
        if isinstance(member, property) and not name.startswith("_"):
            observed[f"{type(obj).__name__}.{name}"].append(getattr(obj, name))


@pytest.fixture(scope="module")
def observed(tmp_path_factory):
    """What every property and method returns on real objects: packets
    copied and not, of a recording with a clock and of one without, their
    views, frames, a parser, the flags, and the module's functions."""
    seen = collections.defaultdict(list)
    unavailable = set()
    tmp = tmp_path_factory.mktemp("values")

    def note(where, value):
        seen[where].append(value)

    def recording(path):
        return _zrsp.open_path(str(path), None, False, 0, None, 0)

    for path in (SAMPLES / "format5_cif_bf2_mulaw.bin", SAMPLES / "format1_cif_mulaw.bin"):
        rec = recording(path)
        _observe_properties(rec, seen)
        for what in ("streams", "segments", "stats", "summary"):
            note(f"NativeRecording.{what}", getattr(rec, what)())
        for copy in (True, False):
            it = rec.packets(True, True, False, None, None, copy)
            note("PacketIterator.__iter__", iter(it))
            kinds = set()
            for p in it:
                note("PacketIterator.__next__", p)
                view = p.view()  # before .data, which makes the copy the view would then show
                note("Packet.view", view)
                if isinstance(view, _zrsp.PacketView):  # a view only until the next packet
                    _observe_properties(view, seen)
                    note("PacketView.__len__", len(view))
                    note("PacketView.__getitem__", view[0])
                    note("PacketView.__getitem__", view[1:3])
                    note("PacketView.__getitem__", view[::2])
                    note("PacketView.tobytes", view.tobytes())
                    note("PacketView.__bytes__", view.__bytes__())
                    note("PacketView.hex", view.hex())
                    note("PacketView.__eq__", view.__eq__(b"ab"))
                _observe_properties(p, seen)
                note("Packet.__len__", len(p))
                kinds.add((p.type, p.key))
                if len(kinds) == 3:  # a key frame, another frame, audio
                    break
        rec.scan()  # so that the lists are full
        for what in ("streams", "segments", "stats", "summary"):
            note(f"NativeRecording.{what}", getattr(rec, what)())
        note("NativeRecording.timeline_at", rec.timeline_at(0))
        try:
            note("NativeRecording.thumbnail", rec.thumbnail(0, 160))
        except NotImplementedError:  # built without the picture libraries
            unavailable.add("NativeRecording.thumbnail")
        rec.close()

    note("PacketFlag.__members__", _zrsp.PacketFlag.__members__)
    for name in _zrsp.PacketFlag.__members__:
        note(f"PacketFlag.{name}", getattr(_zrsp.PacketFlag, name))
    flag = _zrsp.PacketFlag.KEY
    _observe_properties(flag, seen)
    for name in ("__int__", "__index__", "__invert__"):
        note(f"PacketFlag.{name}", getattr(flag, name)())
    for name in ("__lt__", "__gt__", "__le__", "__ge__", "__and__", "__rand__", "__or__", "__ror__",
                 "__xor__", "__rxor__"):
        note(f"PacketFlag.{name}", getattr(flag, name)(_zrsp.PacketFlag.DROPPED))

    data = (SAMPLES / "format1_cif_mulaw.bin").read_bytes()  # its end completes a frame: close() has one
    parser = _zrsp.Parser()
    note("Parser.__enter__", parser.__enter__())
    frames = parser.feed(data)
    note("Parser.feed", frames)
    _observe_properties(parser, seen)
    note("Parser.close", parser.close())
    for frame in frames[:4]:
        _observe_properties(frame, seen)

    note("format_name", _zrsp.format_name(5))
    note("formats", _zrsp.formats())
    if hasattr(_zrsp, "remux"):
        note("remux", _zrsp.remux(str(SAMPLES / "format5_cif_bf2_mulaw.bin"), str(tmp / "out.mkv"), "mkv", True,
                                  False, None, None, None, None, None, False, None, 0))
    if hasattr(_zrsp, "index_file"):
        record = _zrsp.index_file(str(SAMPLES / "format5_cif_bf2_mulaw.bin"), "cam", False)
        note("index_file", record)
        writer = _zrsp.CatalogueWriter(str(tmp / "archive.db"))
        note("CatalogueWriter.write", writer.write(record))
        note("CatalogueWriter.known", writer.known())
        note("export_plan", _zrsp.export_plan(str(tmp / "archive.db"), 0, 1 << 62, []))
        note("camera_file_name", _zrsp.camera_file_name("lobby/door"))
        note("CATALOGUE_SCHEMA_VERSION", _zrsp.CATALOGUE_SCHEMA_VERSION)
    result = Observed(seen)
    result.unavailable = frozenset(unavailable)
    return result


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


def test_every_value_the_runtime_returns_is_of_the_stubs_type(observed):
    assert value_faults(STUB_TEXT, _zrsp, observed) == []


def test_every_result_the_runtime_leaves_untyped_is_looked_at(observed):
    """Where pybind11's signature says object (or list, dict), only a value
    can hold the stub to the runtime: each such member was called above, and
    gave at least once something to look into (not None, not empty)."""
    def telling(value):
        return value is not None and not (isinstance(value, (list, dict, tuple)) and not value)

    unseen = []
    for where, returned in _runtime_returns(_zrsp).items():
        if (any(_imprecise(tp) for tp in returned) and where in stub_returns(STUB_TEXT, _zrsp)
                and where not in observed.unavailable and not any(telling(v) for v in observed.get(where, []))):
            unseen.append(where)
    assert unseen == []


def _runtime_returns(module):
    """where -> the types pybind11's signatures give for what each member returns."""
    returns = {}
    scopes = [("", module)] + [(f"{name}.", value) for name, value in vars(module).items() if isinstance(value, type)]
    for prefix, scope in scopes:
        for name, member in vars(scope).items():
            function = member.fget if isinstance(member, property) else member
            signatures = runtime_signatures(function, name) if callable(function) else None
            if signatures:
                returns[prefix + name] = [runtime_type(r) for _, r in signatures]
    return returns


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
    "a parameter's type": (_break("audio_codec: Optional[str], skip: int) -> NativeRecording: ...\ndef open_file",
                                  "audio_codec: Optional[str], skip: str) -> NativeRecording: ...\ndef open_file"),
                           "open_path(skip): str in the stub, int at runtime"),
    "Optional left out of a parameter": (_break("start_us: Optional[int],", "start_us: int,"),
                                         "NativeRecording.packets(start_us): int in the stub, Optional[int] at runtime"),
    "a list's items": (_break("cameras: List[str]", "cameras: List[int]"),
                       "export_plan(cameras): List[int] in the stub, List[str] at runtime"),
    "a parameter without a type": (_break("def camera_file_name(camera: str)", "def camera_file_name(camera)"),
                                   "camera_file_name(camera): no type in the stub"),
    "a type returned": (_break("    def tobytes(self) -> bytes: ...", "    def tobytes(self) -> str: ..."),
                        "PacketView.tobytes returns: str in the stub, bytes at runtime"),
    "None returned, as something": (_break("    def scan(self) -> None: ...", "    def scan(self) -> int: ..."),
                                    "NativeRecording.scan returns: int in the stub, None at runtime"),
    "a dict as a list": (_break("def index_file(path: str, camera: str, hash: bool) -> Dict[str, Any]",
                                "def index_file(path: str, camera: str, hash: bool) -> List[Any]"),
                         "index_file returns: List[Any] in the stub, Dict[Any, Any] at runtime"),
    "a property's type": (_break("    def pts(self) -> int: ...", "    def pts(self) -> float: ..."),
                          "Packet.pts: float in the stub, int at runtime"),
    "Optional left out of a property": (_break("    def offset(self) -> Optional[int]: ...", "    def offset(self) -> int: ..."),
                                        "Packet.offset: int in the stub, Optional[int] at runtime"),
    "a type the stub does not know": (_break("    def valid(self) -> bool: ...", "    def valid(self) -> Flag: ..."),
                                      "PacketView.valid: name 'Flag' is not defined in the stub"),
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


# Types pybind11's signatures cannot tell (object, list, dict): each broken
# stub, and a piece of what the check of returned values must say about it.
BROKEN_VALUES = {
    "bytes as str": (_break("    def data(self) -> bytes: ...", "    def data(self) -> str: ..."),
                     "Packet.data: str in the stub, bytes returned"),
    "Fraction as float": (_break("def time_base(self) -> Fraction", "def time_base(self) -> float"),
                          "Packet.time_base: float in the stub, Fraction returned"),
    "Optional left out": (_break("def datetime(self) -> Optional[datetime]", "def datetime(self) -> datetime"),
                          "Packet.datetime: datetime in the stub, NoneType returned"),
    "one of a union left out": (_break("def view(self) -> Union[PacketView, memoryview]", "def view(self) -> memoryview"),
                                "Packet.view: memoryview in the stub, PacketView returned"),
    "an overload's result": (_break("def __getitem__(self, index: slice, /) -> Union[\"PacketView\", bytes]",
                                    "def __getitem__(self, index: slice, /) -> \"PacketView\""),
                             "PacketView.__getitem__: int or PacketView in the stub, bytes returned"),
    "the items of a list": (_break("def feed(self, data: Union[bytes, bytearray, memoryview]) -> List[Frame]",
                                   "def feed(self, data: Union[bytes, bytearray, memoryview]) -> List[Packet]"),
                            "Parser.feed: List[Packet] in the stub, list returned"),
    "a tuple's length": (_break("def formats() -> List[Tuple[int, str, str]]", "def formats() -> List[Tuple[int, str]]"),
                         "formats: List[Tuple[int, str]] in the stub, list returned"),
    "a dict's values": (_break("def known(self) -> Dict[str, Tuple[int, int, bool]]", "def known(self) -> Dict[str, Tuple[int, int, int]]"),
                        "CatalogueWriter.known: Dict[str, Tuple[int, int, int]] in the stub"),
    "a str as bytes": (_break("    def hex(self) -> str: ...", "    def hex(self) -> bytes: ..."),
                       "PacketView.hex: bytes in the stub, str returned"),
    "an enum's members": (_break("__members__: ClassVar[Dict[str, PacketFlag]]", "__members__: ClassVar[Dict[str, int]]"),
                          "PacketFlag.__members__: Dict[str, int] in the stub, dict returned"),
    "an enum member's type": (_break("    KEY: ClassVar[PacketFlag]", "    KEY: ClassVar[int]"),
                              "PacketFlag.KEY: int in the stub, PacketFlag returned"),
    "an int as a bool": (_break("    def __and__(self, other: object) -> int: ...", "    def __and__(self, other: object) -> bool: ..."),
                         "PacketFlag.__and__: bool in the stub, int returned"),
}


@pytest.mark.parametrize("broken, expected", BROKEN_VALUES.values(), ids=BROKEN_VALUES.keys())
def test_the_value_check_refuses_a_wrong_stub(observed, broken, expected):
    faults = value_faults(broken, _zrsp, observed)
    assert any(expected in f for f in faults), faults
