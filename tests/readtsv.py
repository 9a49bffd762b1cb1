#!/usr/bin/env python3
"""The tsv export read by pandas as docs/ngrams.md reads it: the document's Python
block runs as it stands, in a directory where grams.tsv is the tsv of a text whose
grams include NA, nan and the letter ", and every count it reads must be the JSON
tally's: letters, the space, pairs with and without spaces, trigrams, quadgrams and
the skipgrams of every gap. The same file read with pandas' defaults is checked to
come out wrong first, so that the text is known to hold what the reading guards
against.

  python3 tests/readtsv.py GLYPHSTAT docs/ngrams.md
Exits 77 (skipped) with a message where pandas is not installed."""

import json
import os
import re
import subprocess
import sys
import tempfile

GLYPHSTAT, DOC = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])

try:
    import pandas as pd
except ImportError:
    print("pandas test skipped: pandas is not installed (bash scripts/deps.sh python3-pandas)")
    sys.exit(77)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


# The document's Python blocks; the one that reads grams.tsv is the example.
with open(DOC, encoding="utf-8") as doc:
    blocks = re.findall(r"^( *)```python\n(.*?)^\1```$", doc.read(), re.S | re.M)
examples = ["\n".join(line[len(indent):] for line in text.splitlines()) for indent, text in blocks if "grams.tsv" in text]
if len(examples) != 1:
    print(f"pandas test failed: {DOC} should hold one Python block that reads grams.tsv, not {len(examples)}")
    sys.exit(1)

with tempfile.TemporaryDirectory() as work:
    # An alphabet whose letters make the grams pandas' defaults misread: NA, nan, N/A
    # would need a /, so "NA" and "nan" it is, and the " of quoting.
    with open(os.path.join(work, "q.alphabet"), "w", encoding="utf-8") as alphabet:
        alphabet.write('N\nA\nn\na\n"\nl\nu\n')
    with open(os.path.join(work, "text.txt"), "w", encoding="utf-8") as text:
        text.write('NA nan "a" NAN null "" na"n NA nan\n')
    counted = ["-a", "q.alphabet", "-n", "4", "-k", "3", "text.txt"]
    for args in (["-f", "tsv"] + counted + ["grams.tsv"], ["--json"] + counted + ["tally.json"]):
        subprocess.run([GLYPHSTAT] + args, cwd=work, check=True)
    with open(os.path.join(work, "tally.json"), encoding="utf-8") as document:
        tally = json.load(document)

    # What the tsv must say, from the tally: by n (1 to 4, s1 to s3), each gram's count.
    expected = {"1": {row["letter"]: row["count"] for row in tally["letters"]}}
    expected["1"][" "] = tally["totals"]["spaces"]
    pairs = {row["pair"]: row["count"] for row in tally["digraphs"]}
    pairs.update({" " + row["letter"]: row["count"] for row in tally["initial"]})
    pairs.update({row["letter"] + " ": row["count"] for row in tally["ending"]})
    if tally["totals"]["spacepairs"]:
        pairs["  "] = tally["totals"]["spacepairs"]
    expected["2"] = pairs
    expected["3"] = {row["gram"]: row["count"] for row in tally["trigrams"]}
    expected["4"] = {row["gram"]: row["count"] for row in tally["quadgrams"]}
    for gap in (1, 2, 3):
        expected[f"s{gap}"] = {row["gram"][0] + "_" * gap + row["gram"][1:]: row["count"]
                               for row in tally[f"skipgrams{gap}"]}
    for n, grams in expected.items():
        check(grams, f"the tally holds no grams of n = {n}")
    for gram in ("NA", "nan", '"a'):
        check(any(gram in grams for grams in expected.values()), f"the text makes no gram {gram!r}")

    def read(frame):
        got = {}
        for n, gram, count in zip(frame["n"], frame["gram"], frame["count"]):
            got.setdefault(str(n), {})[gram] = count
        return got

    os.chdir(work)
    try:
        defaults = read(pd.read_csv("grams.tsv", sep="\t"))
        check(defaults != expected, "pandas' defaults read the grams right: the text should make them fail")
    except Exception:
        pass  # a " that opens a field and never closes it can end the parse too

    namespace = {}
    exec(compile(examples[0], DOC, "exec"), namespace)
    got = read(namespace["grams"])
    for n in sorted(set(expected) | set(got)):
        check(got.get(n) == expected.get(n), f"n = {n}: read {got.get(n)}, the tally has {expected.get(n)}")
    check(len(namespace["grams"]) == sum(len(grams) for grams in expected.values()),
          "the frame has other rows than the grams")
    check(all(namespace["pairs"].get(pair) == pairs[pair] for pair in ("NA", " N", '"a')),
          "the example's pairs are not the tally's")
    check(str(namespace["grams"]["count"].dtype) == "uint64", "the counts are not read as 64-bit counts")

for failure in failures:
    print("pandas test failed:", failure)
sys.exit(1 if failures else 0)
