#!/usr/bin/env python3
"""Writes starting inputs for the fuzz targets from the string literals of the tests.

Usage: fuzz/seeds.py OUTDIR   (one OUTDIR/<target>/ per target; merge into fuzz/corpus/ with
the libFuzzer binaries' -merge=1, which keeps only inputs that reach new code)."""
import hashlib
import pathlib
import re
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LITERAL = re.compile(r'R"(\w*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)


def unescape(body):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\" or i + 1 == len(body):
            out += c.encode()
            i += 1
            continue
        e = body[i + 1]
        i += 2
        simple = {"n": b"\n", "t": b"\t", "r": b"\r", "0": b"\0", "a": b"\a", "b": b"\b",
                  "f": b"\f", "v": b"\v", "e": b"\x1b"}
        if e in simple:
            out += simple[e]
        elif e == "x":
            m = re.match(r"[0-9A-Fa-f]{1,2}", body[i:])
            out.append(int(m.group(0), 16) if m else 0)
            i += len(m.group(0)) if m else 0
        elif e in "uU":
            n = 4 if e == "u" else 8
            try:
                out += chr(int(body[i:i + n], 16)).encode("utf-8", "surrogatepass")
            except ValueError:
                pass
            i += n
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i - 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += len(m.group(0)) - 1
        else:
            out += e.encode()
    return bytes(out)


def literals(*globs):
    found = []
    for g in globs:
        for path in sorted(ROOT.glob(g)):
            text = path.read_text(errors="replace")
            for m in LITERAL.finditer(text):
                found.append(m.group(2).encode() if m.group(2) is not None else unescape(m.group(3)))
    return [s for s in dict.fromkeys(found)]


def jsonish(s):
    t = s.strip()
    return t[:1] in (b"{", b"[", b'"') or t in (b"null", b"true", b"false") or t[:1].isdigit()


def write(outdir, target, inputs):
    d = pathlib.Path(outdir) / target
    d.mkdir(parents=True, exist_ok=True)
    for data in inputs:
        (d / hashlib.sha1(data).hexdigest()).write_bytes(data)


def main():
    outdir = sys.argv[1]
    tests = ("tests/unit/*_test.cpp", "tests/e2e/*.cpp")
    every = literals(*tests)
    bodies = [s for s in every if jsonish(s)]

    write(outdir, "reply", [struct.pack(">H", (status - 100) % 500) + b
                            for b in bodies for status in (200, 201, 400, 401, 404, 500)][:2000])
    meta = struct.pack("<4q", 2, 20, 45, 3)
    write(outdir, "render", [bytes([sw]) + (meta if sw & 4 else b"") + b
                             for b in bodies for sw in (0, 1, 2, 3, 4, 7)])
    write(outdir, "scan", [bytes([sw]) + b for b in bodies for sw in (0x00, 0x05, 0x0e, 0x3b, 0xfd)])
    write(outdir, "scan_pieces", [bytes([sw, seed]) + b for b in bodies
                                  for sw, seed in ((0x01, 0), (0x0d, 7), (0x3e, 99))])
    write(outdir, "config", literals("tests/unit/config_test.cpp", "tests/e2e/settings_test.cpp")
          + bodies)
    write(outdir, "history", literals("tests/unit/history_test.cpp", "tests/unit/shell_test.cpp"))
    write(outdir, "args", literals("tests/unit/commands_test.cpp", "tests/unit/shell_test.cpp",
                                   "tests/unit/shell_completion_test.cpp", "tests/e2e/commands_test.cpp",
                                   "tests/e2e/cli_test.cpp"))
    # Two settings bytes (reads of 1, 3 and 16 bytes, with and without the pause after an
    # escape; 80 and 20 columns), then what the key tests type.
    typed = literals("tests/unit/terminal_keys_test.cpp", "tests/term/terminal_reader_test.cpp")
    write(outdir, "keys", [bytes([sw, width]) + t for t in typed
                           for sw, width in ((0x00, 76), (0x12, 16), (0x0f, 76))])
    write(outdir, "escape", literals("tests/unit/output_quote_test.cpp", "tests/unit/path_escape_test.cpp",
                                     "tests/unit/output_format_test.cpp"))


if __name__ == "__main__":
    main()
