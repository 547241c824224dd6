"""Reads include/tolvane.h into a model of its public interface.

Both the Python binding generator (gen_api.py) and the API reference
filter (doxygen_filter.py) work from this model, so that the docstring a
Python user reads and the reference page of an entry point carry the same
text.

Which comment documents which declaration: a comment documents the run of
declarations that follows it directly, line after line, up to the first
blank line or the next comment. Section headings ("/* ---- Title ---- */")
name a section and document nothing. A comment separated from the next
declaration by a blank line introduces what follows and documents nothing
by itself (it is kept as the section's introduction).
"""

from __future__ import annotations

import dataclasses
import re
from pathlib import Path

_SECTION = re.compile(r"^-{3,}\s*(.*?)\s*-{3,}$")
_DEFINE = re.compile(r"^#define\s+(TVN_\w+)\s+(-?\d+)\s*$")
_FUNC = re.compile(r"^TVN_API\s+(?P<ret>[\w\s\*]+?)\s*(?P<name>\b\w+)\s*\((?P<params>.*)\)\s*;$", re.S)
_FUNC_TYPEDEF = re.compile(r"^typedef\s+(?P<ret>[\w\s\*]+?)\s*\(\s*\*\s*(?P<name>\w+)\s*\)\s*\((?P<params>.*)\)\s*;$",
                           re.S)
_STRUCT_OPEN = re.compile(r"^typedef\s+struct\s+(\w+)\s*\{\s*$")
_STRUCT_CLOSE = re.compile(r"^\}\s*(\w+)\s*;\s*$")


@dataclasses.dataclass
class Param:
    ctype: str  # normalised C type, e.g. "const uint8_t *"
    name: str


@dataclasses.dataclass
class Function:
    name: str
    ret: str
    params: list[Param]
    doc: str | None
    section: str
    line: int


@dataclasses.dataclass
class Field:
    ctype: str
    name: str
    array: int | None
    doc: str | None


@dataclasses.dataclass
class Struct:
    name: str
    fields: list[Field]
    doc: str | None


@dataclasses.dataclass
class Header:
    constants: list[tuple[str, int, str | None]]
    structs: list[Struct]
    callbacks: list[Function]
    functions: list[Function]
    sections: dict[str, str | None]  # title -> introduction


def normalise_type(text: str) -> str:
    text = re.sub(r"\s+", " ", text.strip())
    text = re.sub(r"\s*\*\s*", " *", text)
    return text.replace("* *", "**").strip()


def _split_param(text: str, index: int) -> Param:
    text = text.strip()
    m = re.match(r"^(.*?)(\w+)$", text)
    if not m or not m.group(1).strip():
        # A bare type (no name) stands for the index-th argument.
        return Param(normalise_type(text), f"arg{index}")
    return Param(normalise_type(m.group(1)), m.group(2))


def _params(text: str) -> list[Param]:
    text = re.sub(r"\s+", " ", text).strip()
    if text in ("", "void"):
        return []
    return [_split_param(p, i) for i, p in enumerate(text.split(","))]


def comment_text(raw: str) -> str:
    """The text of a block comment without its markers and leading stars."""
    body = raw.strip()
    body = body[2:] if body.startswith("/*") else body
    body = body[:-2] if body.endswith("*/") else body
    lines = [re.sub(r"^\s*\* ?", "", ln) if re.match(r"^\s*\*", ln) else ln.strip() for ln in body.split("\n")]
    while lines and not lines[0].strip():
        lines.pop(0)
    while lines and not lines[-1].strip():
        lines.pop()
    # Keep the relative indentation of lists and tables inside the comment.
    indents = [len(ln) - len(ln.lstrip()) for ln in lines if ln.strip()]
    cut = min(indents) if indents else 0
    return "\n".join(ln[cut:].rstrip() for ln in lines)


def parse(text: str) -> Header:
    lines = text.split("\n")
    constants: list[tuple[str, int, str | None]] = []
    structs: list[Struct] = []
    callbacks: list[Function] = []
    functions: list[Function] = []
    sections: dict[str, str | None] = {}
    section = "General"
    pending: str | None = None  # the comment documenting the current run
    i = 0
    first_comment_seen = False
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if stripped.startswith("/*"):
            raw = line
            while "*/" not in lines[i]:
                i += 1
                raw += "\n" + lines[i]
            i += 1
            text_ = comment_text(raw)
            if not first_comment_seen:
                first_comment_seen = True  # the file's own heading
                continue
            m = _SECTION.match(text_.strip())
            if m and "\n" not in text_.strip():
                section = m.group(1)
                sections.setdefault(section, None)
                pending = None
                continue
            # A comment followed by a blank line introduces; otherwise it documents.
            if i < len(lines) and not lines[i].strip():
                if sections.get(section) is None:
                    sections[section] = text_
                pending = None
            else:
                pending = text_
            continue
        if not stripped:
            pending = None
            i += 1
            continue
        m = _DEFINE.match(stripped)
        if m:
            constants.append((m.group(1), int(m.group(2)), pending))
            i += 1
            continue
        m = _STRUCT_OPEN.match(stripped)
        if m:
            doc = pending
            fields: list[Field] = []
            above: str | None = None  # a comment line over the fields under it
            i += 1
            while not _STRUCT_CLOSE.match(lines[i].strip()):
                body = lines[i].strip()
                if body.startswith("/*"):
                    raw = body
                    while "*/" not in lines[i]:
                        i += 1
                        raw += "\n" + lines[i]
                    above = comment_text(raw)
                    i += 1
                    continue
                fdoc = None
                cm = re.search(r"/\*(.*?)\*/", body)
                if cm:
                    fdoc = cm.group(1).strip()
                    body = body[: cm.start()].strip()
                if fdoc is None:
                    fdoc = above
                else:
                    above = None  # a field with its own note ends the run
                fm = re.match(r"^(.*?)\s*([\w\s,\[\]]+);$", body)
                if fm:
                    decl = body.rstrip(";")
                    tm = re.match(r"^((?:const\s+)?\w+(?:\s*\*)*)\s*(.*)$", decl)
                    ctype = normalise_type(tm.group(1))
                    for part in tm.group(2).split(","):
                        am = re.match(r"^\s*(\w+)\s*(?:\[(\d+)\])?\s*$", part)
                        fields.append(Field(ctype, am.group(1), int(am.group(2)) if am.group(2) else None, fdoc))
                i += 1
            structs.append(Struct(m.group(1), fields, doc))
            i += 1
            continue
        if stripped.startswith("TVN_API") or stripped.startswith("typedef"):
            start = i
            decl = ""
            trailing = None  # a note after the declaration on its own line
            while True:
                part = lines[i].strip()
                cm = re.search(r"/\*(.*?)\*/\s*$", part)
                if cm:
                    trailing = cm.group(1).strip()
                    part = part[: cm.start()].strip()
                decl += " " + part
                i += 1
                if decl.rstrip().endswith(";") or i >= len(lines):
                    break
            decl = decl.strip()
            if trailing and not pending:
                pending_here = trailing
            else:
                pending_here = pending
            m = _FUNC.match(decl)
            if m:
                functions.append(Function(m.group("name"), normalise_type(m.group("ret")), _params(m.group("params")),
                                          pending_here, section, start + 1))
                continue
            m = _FUNC_TYPEDEF.match(decl)
            if m:
                callbacks.append(Function(m.group("name"), normalise_type(m.group("ret")),
                                          _params(m.group("params")), pending_here, section, start + 1))
                continue
            raise ValueError(f"tolvane.h:{start + 1}: declaration not understood: {decl}")
        # Preprocessor lines, extern "C" and braces break a run.
        pending = None
        i += 1
    return Header(constants, structs, callbacks, functions, sections)


def load(path: str | Path) -> Header:
    return parse(Path(path).read_text(encoding="utf-8"))
