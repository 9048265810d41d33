"""The program's own headers (app/*.h, sequence/*.h) read for the constants that the
harness takes from them, so that no test keeps a copy that could drift from
the program: integers, arrays of integers and code page 932 texts, each
`constexpr` on a line of its own as the headers write them. layout.py and
window_tables.py are the harness's homes of those values;
app_headers_test.py holds them to the headers."""

from __future__ import annotations

import functools
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

_DEFINITION = r"(?:inline\s+)?constexpr\s+(?:const\s+)?[\w:]+\s*\*?\s*{name}\s*(\[\s*\w*\s*\])?\s*=\s*(.*?);"


class HeaderError(ValueError):
    pass


@functools.cache
def _text(header: str) -> str:
    # Comments could hold a name in another form; they are no definition.
    source = (ROOT / header).read_text(encoding="utf-8")
    source = re.sub(r"/\*.*?\*/", " ", source, flags=re.S)
    return re.sub(r"//[^\n]*", " ", source)


def c_string(literal: str) -> bytes:
    """The bytes of C string literals written one after another ("a" "b"),
    their escapes undone (\\xHH, \\n, \\\\, \\", octal)."""
    out = bytearray()
    for body in re.findall(r'"((?:[^"\\]|\\.)*)"', literal, flags=re.S):
        i = 0
        while i < len(body):
            c = body[i]
            if c != "\\":
                out += c.encode("ascii")
                i += 1
                continue
            nxt = body[i + 1]
            if nxt == "x":
                digits = re.match(r"[0-9a-fA-F]+", body[i + 2:]).group(0)
                value = int(digits, 16)
                if value > 0xFF:
                    raise HeaderError(f"\\x{digits} does not fit in a byte")
                out.append(value)
                i += 2 + len(digits)
            elif nxt in "01234567":
                digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
                out.append(int(digits, 8))
                i += 1 + len(digits)
            else:
                out.append({"n": 10, "r": 13, "t": 9, "0": 0}.get(nxt, ord(nxt)))
                i += 2
    return bytes(out)


def constant(header: str, name: str):
    """The value of constant `name` in `header` (a path from the project's
    root, "app/layout.h"): an int, a tuple of
    ints (an array), bytes (a char array's text, without its final zero),
    or a tuple of the names an array of texts lists."""
    found = re.findall(_DEFINITION.format(name=re.escape(name)), _text(header), flags=re.S)
    if len(found) != 1:
        raise HeaderError(f"{len(found)} definitions of {name} in {header}, expected one")
    array, value = found[0]
    value = value.strip()
    if value.startswith('"'):
        return c_string(value)
    if value.startswith("{"):
        items = [item.strip() for item in value.strip("{}").split(",") if item.strip()]
        if all(re.fullmatch(r"-?(0x[0-9a-fA-F]+|\d+)", item) for item in items):
            return tuple(int(item, 0) for item in items)
        if all(re.fullmatch(r"\w+", item) for item in items):
            return tuple(items)
        raise HeaderError(f"{name} in {header}: an array of neither numbers nor names: {value}")
    if re.fullmatch(r"-?(0x[0-9a-fA-F]+|\d+)", value):
        return int(value, 0)
    raise HeaderError(f"{name} in {header} is not a number, an array or a text: {value}")


def text(header: str, name: str) -> str:
    """A code page 932 text of the header, as the window shows it."""
    return constant(header, name).decode("cp932")
