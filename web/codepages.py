#!/usr/bin/python3
"""Writes the single-byte encodings of this machine's iconv (glibc's) as tables for
the page, whose own iconv (emscripten's) lacks many of them and reads some others
otherwise: OUTPUT, a C++ file that web/iconv.cpp includes. An encoding is taken
where each byte alone converts to one code point at once, or is one the encoding
leaves undefined; one that holds a byte back to compose it with a mark that may
follow (WINDOWS-1255, WINDOWS-1258, TCVN) is no table, and stays with the page's
iconv. Every name iconv -l lists for a table is kept, matched without case as
iconv matches it; so are the names of those that compose.

Each table is given as the bytes where it differs from an earlier one (or from
the identity of ISO-8859-1), whichever differs least: 220 tables of 256 code points
take about 21 KB so, rather than 110.

  /usr/bin/python3 web/codepages.py OUTPUT"""

import ctypes
import ctypes.util
import os
import subprocess
import sys

UNDEFINED = 0xFFFF  # no table maps a byte to U+FFFF, a noncharacter

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]
FAILED = ctypes.c_size_t(-1).value
EILSEQ = 84


def convert(converter, byte):
    """The UTF-32LE bytes of one byte alone, before any flush; None if undefined."""
    source = ctypes.create_string_buffer(bytes([byte]), 1)
    target = ctypes.create_string_buffer(16)
    inat, outat = ctypes.c_char_p(ctypes.addressof(source)), ctypes.c_char_p(ctypes.addressof(target))
    inleft, outleft = ctypes.c_size_t(1), ctypes.c_size_t(16)
    done = libc.iconv(converter, ctypes.byref(inat), ctypes.byref(inleft), ctypes.byref(outat), ctypes.byref(outleft))
    errno = ctypes.get_errno()
    libc.iconv(converter, None, None, None, None)
    if done == FAILED:
        if errno == EILSEQ:
            return None
        raise ValueError("not single-byte")
    return target.raw[:16 - outleft.value]


def flushed(converter, byte):
    """The UTF-32LE bytes of one byte alone, flushed."""
    source = ctypes.create_string_buffer(bytes([byte]), 1)
    target = ctypes.create_string_buffer(16)
    inat, outat = ctypes.c_char_p(ctypes.addressof(source)), ctypes.c_char_p(ctypes.addressof(target))
    inleft, outleft = ctypes.c_size_t(1), ctypes.c_size_t(16)
    libc.iconv(converter, ctypes.byref(inat), ctypes.byref(inleft), ctypes.byref(outat), ctypes.byref(outleft))
    libc.iconv(converter, None, None, ctypes.byref(outat), ctypes.byref(outleft))
    libc.iconv(converter, None, None, None, None)
    return target.raw[:16 - outleft.value]


def table(name):
    """The code points of the bytes of encoding `name` (UNDEFINED where it has none);
    "composes" where it holds a byte back, each byte flushed being one code point; or
    None where it is neither."""
    converter = libc.iconv_open(b"UTF-32LE", name.encode())
    if converter is None or converter == ctypes.c_void_p(-1).value:
        return None
    try:
        points, held = [], False
        for byte in range(256):
            converted = convert(converter, byte)
            if converted is None:
                points.append(UNDEFINED)
                continue
            if len(converted) == 0:
                converted = flushed(converter, byte)
                held = True
            if len(converted) != 4:
                return None
            point = int.from_bytes(converted, "little")
            if point >= UNDEFINED:
                return None
            points.append(point)
        return "composes" if held else tuple(points)
    except ValueError:
        return None
    finally:
        libc.iconv_close(converter)


def main():
    output = sys.argv[1]
    listed = subprocess.run(["iconv", "-l"], capture_output=True, text=True, check=True).stdout
    names = sorted({word.strip().rstrip(",").rstrip("/").upper() for word in listed.split()} - {""})
    tables, index, byname, composing = [], {}, [], []
    for name in names:
        points = table(name)
        if points is None:
            continue
        if points == "composes":
            composing.append(name)
            continue
        if points not in index:
            index[points] = len(tables)
            tables.append(points)
        byname.append((name, index[points]))
    if not tables or len(tables) > 255:
        raise SystemExit("codepages.py: iconv gave %d tables of single bytes" % len(tables))

    identity = tuple(range(256))
    bases, diffs = [], []
    for at, points in enumerate(tables):
        choices = [(sum(a != b for a, b in zip(points, identity)), 255)]
        choices += [(sum(a != b for a, b in zip(points, tables[other])), other) for other in range(at)]
        _, base = min(choices)
        against = identity if base == 255 else tables[base]
        bases.append((base, len(diffs)))
        diffs += [(byte, point) for byte, (point, was) in enumerate(zip(points, against)) if point != was]

    lines = ["// The single-byte encodings of the iconv of the machine that built the page, made",
             "// by web/codepages.py: %d names of %d tables, %d bytes that differ." % (len(byname), len(tables), len(diffs)),
             "",
             "constexpr codepagename codepagenames[] = {"]
    lines += ['    {"%s", %d},' % (name, at) for name, at in byname]
    lines += ["};", "", "constexpr codepagetable codepagetables[] = {"]
    lines += ["    {%d, %d}," % base for base in bases]
    lines += ["    {0, %d}," % len(diffs), "};", "", "constexpr std::uint8_t codepagebytes[] = {"]
    lines += ["    " + ", ".join(str(byte) for byte, _ in diffs[at:at + 24]) + "," for at in range(0, len(diffs), 24)]
    lines += ["};", "", "constexpr std::uint16_t codepagepoints[] = {"]
    lines += ["    " + ", ".join(str(point) for _, point in diffs[at:at + 16]) + "," for at in range(0, len(diffs), 16)]
    lines += ["};", "", "// Those that hold a letter back to compose it with a mark that may follow.",
              "constexpr const char* codepagecomposing[] = {"]
    lines += ['    "%s",' % name for name in composing]
    lines += ["};", ""]
    with open(output + ".part", "w") as out:
        out.write("\n".join(lines))
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()
