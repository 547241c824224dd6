#!/usr/bin/env python3
"""Doxygen input filter for include/tolvane.h.

The header is written with plain C comments, each documenting the run of
declarations under it (see header_model.py). This filter hands Doxygen the
same header with those comments as documentation of every declaration
they cover, sections as named member groups, and struct field notes as
member documentation, so that the reference and the Python docstrings
agree. A declaration without a comment stays undocumented, for Doxygen to
warn about.
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import header_model  # noqa: E402


def _doc(text: str, indent: str = "") -> str:
    body = text.replace("*/", "* /").split("\n")
    return indent + "/**\n" + "".join(f"{indent} * {ln}".rstrip() + "\n" for ln in body) + indent + " */\n"


def filter_header(text: str) -> str:
    model = header_model.parse(text)
    by_line = {f.line: f for f in model.functions + model.callbacks}
    lines = text.split("\n")
    out: list[str] = []
    in_group = False
    in_struct = False
    struct_doc = {s.name: s.doc for s in model.structs}
    const_doc = {n: d for n, _, d in model.constants}
    field_doc = {f.name: f.doc for st in model.structs for f in st.fields}
    i = 0
    while i < len(lines):
        line = lines[i]
        s = line.strip()
        if i == 0 and s.startswith("/*"):
            # The file's heading: the file's own documentation.
            raw = line
            while "*/" not in lines[i]:
                i += 1
                raw += "\n" + lines[i]
            out.append("/** @file tolvane.h\n" + header_model.comment_text(raw).replace("*/", "* /") + "\n */")
            i += 1
            continue
        if s.startswith("/*") and not in_struct:
            raw = line
            j = i
            while "*/" not in lines[j]:
                j += 1
                raw += "\n" + lines[j]
            body = header_model.comment_text(raw).strip()
            m = re.match(r"^-{3,}\s*(.*?)\s*-{3,}$", body)
            if m and "\n" not in body:
                if in_group:
                    out.append("/** @} */")
                intro = model.sections.get(m.group(1))
                text_ = "".join(f"\n * {ln}".rstrip() for ln in intro.replace("*/", "* /").split("\n")) if intro else ""
                out.append(f"/** @name {m.group(1)}{text_}\n */\n/** @{{ */")
                in_group = True
            else:
                out.append("")  # the comment reappears on the declarations it documents
            out.extend([""] * (j - i))
            i = j + 1
            continue
        if s == "#ifdef __cplusplus" and in_group and i + 1 < len(lines) and lines[i + 1].strip() == "}":
            out.append("/** @} */")
            in_group = False
        fn = by_line.get(i + 1)
        if fn is not None and fn.doc:
            out.append(_doc(fn.doc).rstrip("\n"))
        m = re.match(r"^typedef struct (\w+)", s)
        if m:
            in_struct = True
            if struct_doc.get(m.group(1)):
                out.append(_doc(struct_doc[m.group(1)]).rstrip("\n"))
        m = re.match(r"^#define (TVN_\w+)", s)
        if m and const_doc.get(m.group(1)):
            out.append(_doc(const_doc[m.group(1)]).rstrip("\n"))
        if in_struct and not s.startswith("typedef"):
            if s.startswith("}"):
                in_struct = False
            elif s.startswith("/*"):
                # Field notes are attached to each field below.
                while "*/" not in lines[i]:
                    i += 1
                    out.append("")
                line = ""
            else:
                decl = re.sub(r"/\*.*?\*/", "", line).strip().rstrip(";")
                tm = re.match(r"^((?:const\s+)?\w+(?:\s*\*)*)\s*(.*)$", decl)
                if tm:
                    parts = []
                    for name in tm.group(2).split(","):
                        base = re.match(r"\s*(\w+)", name).group(1)
                        note = field_doc.get(base)
                        parts.append(f"{tm.group(1)} {name.strip()};" + (f" /**< {note} */" if note else ""))
                    line = "  " + " ".join(parts)
        out.append(line)
        i += 1
    return "\n".join(out)


if __name__ == "__main__":
    sys.stdout.write(filter_header(Path(sys.argv[1]).read_text(encoding="utf-8")))
