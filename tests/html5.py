#!/usr/bin/python3
"""The pictures of hostile names and letters, of a text and of two compared, read by
an HTML5 parser and an XML one:
file names and alphabet forms that hold controls (C0, DEL, C1), noncharacters,
bytes that are not UTF-8 and bidirectional controls (overrides, embeddings and
isolates, opened and not closed, or closed without being opened). Each page must
parse with no error at all (html5lib in strict mode, which reports every control
and noncharacter), each SVG as XML, and in every text and attribute value of them
each bidirectional control must be closed within it, so that none reaches the text
around it.

  /usr/bin/python3 tests/html5.py GLYPHSTAT
Exits 77 (skipped) with a message where html5lib is not installed."""

import itertools
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

try:
    import html5lib
except ImportError:
    print("HTML5 test skipped: html5lib is not installed (bash scripts/deps.sh python3-html5lib)")
    sys.exit(77)

GLYPHSTAT = os.path.abspath(sys.argv[1])

# Names of inputs, as bytes: each hostile in its own way.
NAMES = [
    "override \u202e txt".encode(),
    "embedding \u202b and isolate \u2067 left open".encode(),
    "closed without opening \u2069\u202c".encode(),
    "controls \u0085 \u009b \u007f \u0001".encode(),
    "noncharacters \ufdd0 \uffff \U0001fffe \U0010ffff".encode(),
    b"not UTF-8 \xe9 \xff\xfe",
]
# An alphabet file whose forms are hostile: an override, an isolate, a noncharacter.
ALPHABET = "a A\n\u202e\n\u2066\n\ufdd0\nb\n"
TEXT = "ab\u202eab \u2066b\ufdd0a ba AB\n"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def balanced(text):
    """True if every bidirectional control of `text` is closed within it, as the
    Unicode bidirectional algorithm closes them: a pop of an isolate (U+2069)
    closes the embeddings opened after its isolate began."""
    stack = []
    for c in text:
        if c in "\u2066\u2067\u2068":
            stack.append("isolate")
        elif c in "\u202a\u202b\u202d\u202e":
            stack.append("embedding")
        elif c == "\u2069":
            if "isolate" not in stack:
                return False
            while stack.pop() != "isolate":
                pass
        elif c == "\u202c" and stack and stack[-1] == "embedding":
            stack.pop()
    return not stack


def pieces(root):
    """Every text and attribute value of an element tree."""
    for element in root.iter():
        for value in element.attrib.values():
            yield value
        for text in (element.text, element.tail):
            if text:
                yield text


def run(args, cwd):
    return subprocess.run([GLYPHSTAT] + args, cwd=cwd, capture_output=True, check=False)


with tempfile.TemporaryDirectory() as scratch:
    scratchb = os.fsencode(scratch)
    with open(os.path.join(scratch, "keys"), "w", encoding="utf-8") as alphabet:
        alphabet.write(ALPHABET)
    runs = []
    for name in NAMES:
        with open(os.path.join(scratchb, name), "w", encoding="utf-8") as text:
            text.write(TEXT)
        runs.append((name, []))
        runs.append((name, ["-a", "./keys"]))
    # The pictures of a text, and of the text compared with itself (whose legend and
    # title name it twice).
    shapes = [([b"-s"], 1), ([b"--compare"], 2)]
    for (name, alphabet), (options, times), form in itertools.product(runs, shapes, ("html", "svg")):
        args = [b"--format=" + form.encode(), *options] + [a.encode() for a in alphabet] + [name] * times
        what = f"{form} of {name!r} {' '.join(alphabet)} {b' '.join(options).decode()}"
        made = run(args, scratchb)
        if made.returncode != 0:
            check(False, f"{what}: exit status {made.returncode}: {made.stderr!r}")
            continue
        try:
            document = made.stdout.decode("utf-8", errors="strict")
        except UnicodeDecodeError as error:
            check(False, f"{what}: not UTF-8: {error}")
            continue
        if form == "html":
            parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
            try:
                root = parser.parse(document)
            except Exception as error:  # html5lib's ParseError, or a decoding one
                check(False, f"{what}: the HTML5 parser reports {error}")
                continue
        else:
            try:
                root = ElementTree.fromstring(made.stdout)
            except ElementTree.ParseError as error:
                check(False, f"{what}: the XML parser reports {error}")
                continue
        for piece in pieces(root):
            check(balanced(piece), f"{what}: a bidirectional control is left open in {piece!r}")
        # The alphabet's noncharacter is a letter of the text.
        check(not alphabet or "\ufffd" in document, f"{what}: the noncharacter letter was not replaced")

# The checks catch what they look for.
check(not balanced("a\u202eb") and not balanced("\u2069") and balanced("\u2068a\u202eb\u2069"),
      "the balance check itself")

for failure in failures:
    print("FAIL:", failure)
print(f"{'failed' if failures else 'passed'}: {len(NAMES)} names, with and without an alphabet file, alone and compared")
sys.exit(1 if failures else 0)
