"""The generated module is what the header gives, and the library has it all."""
import importlib.util
import inspect
import sys

from conftest import ROOT

import tolvane
from tolvane import _runtime, api

sys.path.insert(0, str(ROOT / "python" / "tools"))
import gen_api  # noqa: E402
import header_model  # noqa: E402

HEADER = header_model.load(ROOT / "include" / "tolvane.h")


def test_module_is_what_the_header_generates():
    current = (ROOT / "python" / "tolvane" / "_api.py").read_text(encoding="utf-8")
    assert current == gen_api.generate(HEADER), "stale: run python3 python/tools/gen_api.py"


def test_every_entry_point_has_a_wrapper_with_the_header_comment_and_hints():
    assert api.HEADER_FUNCTION_COUNT == len(HEADER.functions)
    for f in HEADER.functions:
        fn = getattr(api, f.name)
        params = list(inspect.signature(fn).parameters)
        assert params == [p.name for p in f.params], f.name
        if f.doc:
            assert fn.__doc__.startswith(f.doc.split("\n")[0]), f.name
        assert f"C: {gen_api._prototype(f)}" in fn.__doc__


def test_the_library_exports_every_declared_entry_point():
    missing = [f.name for f in HEADER.functions if not _runtime.provides(f.name)]
    assert missing == []


def test_a_header_addition_appears_without_anyone_writing_it(tmp_path):
    text = (ROOT / "include" / "tolvane.h").read_text(encoding="utf-8")
    text = text.replace("#ifdef __cplusplus\n}", "/* Says hello. */\nTVN_API int32_t TVN_Hello(const char *who, "
                        "float *level);\n\n#ifdef __cplusplus\n}")
    out = tmp_path / "_api.py"
    out.write_text(gen_api.generate(header_model.parse(text)))
    spec = importlib.util.spec_from_file_location("tolvane._api_probe", out)
    module = importlib.util.module_from_spec(spec)
    module.__package__ = "tolvane"
    spec.loader.exec_module(module)
    assert "Says hello." in module.TVN_Hello.__doc__
    assert inspect.signature(module.TVN_Hello).return_annotation == "int"
    # Not in this library: calling it says so.
    try:
        module.TVN_Hello("you", None)
    except tolvane.EngineFunctionMissing as e:
        assert isinstance(e, NotImplementedError) and e.function == "TVN_Hello"
    else:
        raise AssertionError("a missing entry point must raise")


def test_check_mode_reports_a_stale_module(tmp_path, capsys):
    out = tmp_path / "_api.py"
    header = ROOT / "include" / "tolvane.h"
    assert gen_api.main(["--header", str(header), "--output", str(out)]) == 0
    assert gen_api.main(["--header", str(header), "--output", str(out), "--check"]) == 0
    out.write_text(out.read_text().replace("def TVN_Undo(", "def TVN_Undone("))
    assert gen_api.main(["--header", str(header), "--output", str(out), "--check"]) == 1
    assert "is stale" in capsys.readouterr().out
