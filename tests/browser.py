#!/usr/bin/env python3
"""The pictures in a real browser: headless Chromium opens pages that glyphstat
made from golden inputs, over HTTP from a server of this script's own, and the
test checks, from the DOM as the browser built it:
  - one bar per letter, with the counts and shares of the report;
  - one heat-map cell per non-zero pair of letters, or of a letter and the space,
    with the counts of the JSON tally;
  - the page's title names the input, and lang and dir are set;
  - nothing but the page was requested from the server (no font, image, style
    sheet or script from elsewhere), and the browser logged no script error;
  - on a table of texts (classic, German, Russian, Chinese, one letter, 60 doubled
    letters), for the whole page, each chart alone and two texts compared: no two
    pieces of text overlap or leave the picture, and every bar and every row and
    column of a heat map has its letter.
A broken page (a missing image, a failing script) is checked first, so that the
checks are known to catch what they look for. A screenshot of each page is taken.

  python3 tests/browser.py GLYPHSTAT GOLDEN_DIR
Exits 77 (skipped) with a message where Chromium is not installed."""

import html
import html.parser
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

GLYPHSTAT, GOLDEN = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])

BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")
if BROWSER is None:
    print("browser test skipped: chromium is not installed (bash scripts/deps.sh chromium)")
    sys.exit(77)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


class Recorder(http.server.SimpleHTTPRequestHandler):
    requested = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        Recorder.requested.append(self.path)
        super().do_GET()


def browse(directory, page, port, extra):
    """Runs Chromium on the page; returns its standard output and error."""
    run = subprocess.run(
        [BROWSER, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
         "--disable-extensions",
         "--disable-background-networking", "--disable-component-update", "--enable-logging=stderr", "--v=0",
         "--user-data-dir=" + os.path.join(directory, "profile"), *extra, "http://127.0.0.1:%d/%s" % (port, page)],
        capture_output=True, text=True, timeout=120)
    return run.stdout, run.stderr


class Dom(html.parser.HTMLParser):
    """The bars, the cells, the title and the attributes of the root element."""

    def __init__(self):
        super().__init__()
        self.stack, self.bars, self.cells, self.title, self.root, self.scripts = [], [], [], "", {}, 0
        self.figure = {}
        self.intitle = None
        self.group = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "html":
            self.root = attrs
        if tag == "figure":
            self.figure = attrs
        if tag == "script":
            self.scripts += 1
        if tag == "g" and attrs.get("id"):
            self.group = attrs["id"]
        if tag == "rect" and attrs.get("class") in ("bar", "cell"):
            entry = {"group": self.group, "count": attrs.get("data-count"), "title": ""}
            (self.bars if attrs["class"] == "bar" else self.cells).append(entry)
            self.intitle = entry
        if tag == "title" and not self.stack_has("svg"):
            self.intitle = "page"
        self.stack.append(tag)

    def stack_has(self, tag):
        return tag in self.stack

    def handle_endtag(self, tag):
        while self.stack and self.stack.pop() != tag:
            pass
        if tag in ("rect", "title"):
            if tag == "rect" or self.intitle == "page":
                self.intitle = None

    def handle_data(self, data):
        if self.intitle == "page":
            self.title += data
        elif isinstance(self.intitle, dict) and self.stack and self.stack[-1] == "title":
            self.intitle["title"] += data


def reportletters(report):
    """The letter table of a report: (letter, count, share) in its order."""
    rows, inside = [], False
    for line in report.splitlines():
        if line.startswith("Let   Count"):
            inside = True
            continue
        if inside:
            if not line.strip():
                if rows:
                    break
                continue
            match = re.match(r"^(\S+):\s+(\d+)\s+([\d.]+)\s", line)
            rows.append((match.group(1), match.group(2), match.group(3)))
    return rows


def tallypairs(tally):
    """Every non-zero pair of two letters, or of a letter and the space, as the
    heat map labels it (the space as an open box), with its count."""
    pairs = {entry["pair"]: entry["count"] for entry in tally["digraphs"]}
    for entry in tally["initial"]:
        pairs["\u2423" + entry["letter"]] = entry["count"]
    for entry in tally["ending"]:
        pairs[entry["letter"] + "\u2423"] = entry["count"]
    return pairs


def glyphstat(args, cwd):
    run = subprocess.run([GLYPHSTAT, *args], capture_output=True, cwd=cwd)
    if run.returncode != 0:
        raise SystemExit("glyphstat %s failed: %s" % (" ".join(args), run.stderr.decode()))
    return run.stdout.decode()


# Measures every piece of text of a picture where the browser set it: each <text>
# (its own words only, where it holds a <tspan>) and each <tspan>, and the letters of
# each chart's bars and of the heat maps' rows and columns. The page is the picture
# inside a page of this test's own, which holds the script.
MEASURE = """<script>
const svg = document.querySelector("svg"), pieces = [];
const box = (r) => [r.left, r.top, r.right, r.bottom];
for (const text of svg.querySelectorAll("text")) {
  let own = text;
  if (text.querySelector("tspan")) {
    own = document.createRange();
    own.selectNodeContents(text.firstChild);
  }
  pieces.push({text: text.firstChild.textContent, box: box(own.getBoundingClientRect())});
  for (const span of text.querySelectorAll("tspan")) pieces.push({text: span.textContent, box: box(span.getBoundingClientRect())});
}
const charts = [];
for (const group of svg.querySelectorAll("g.chart, g.heatmap")) {
  charts.push({id: group.id, kind: group.getAttribute("class"),
    bars: [...group.querySelectorAll("rect.bar")].map((bar) => bar.querySelector("title").textContent),
    cells: group.querySelectorAll("rect.cell").length,
    letters: [...group.querySelectorAll("text.letter")].map((text) => text.textContent)});
}
document.title = JSON.stringify({svg: box(svg.getBoundingClientRect()), pieces: pieces, charts: charts});
</script>"""


def measured(directory, port, name, picture):
    """The boxes of every piece of text of the SVG `picture`, as the browser sets it."""
    picture = re.sub(r"^<\?xml[^>]*>\n", "", picture)
    with open(os.path.join(directory, name), "w") as out:
        out.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>-</title></head>"
                  "<body style=\"margin:0\">" + picture + MEASURE + "</body></html>")
    dom, _ = browse(directory, name, port, ["--dump-dom"])
    found = re.search(r"<title>(.*?)</title>", dom, re.S)
    return json.loads(html.unescape(found.group(1)))


def checklayout(where, layout):
    """No two pieces of text overlap or leave the picture; every bar and every row and
    column of a heat map has its letter."""
    left, top, right, bottom = layout["svg"]
    pieces = [piece for piece in layout["pieces"] if piece["text"].strip()]
    for piece in pieces:
        x0, y0, x1, y1 = piece["box"]
        check(x0 >= left - 0.5 and y0 >= top - 0.5 and x1 <= right + 0.5 and y1 <= bottom + 0.5,
              where + "%r at %s leaves the picture %s" % (piece["text"], piece["box"], layout["svg"]))
    ordered = sorted(pieces, key=lambda piece: piece["box"][0])
    overlaps = []
    for at, piece in enumerate(ordered):
        x0, y0, x1, y1 = piece["box"]
        for other in ordered[at + 1:]:
            if other["box"][0] >= x1 - 0.5:
                break
            if min(y1, other["box"][3]) - max(y0, other["box"][1]) > 0.5 and min(x1, other["box"][2]) - other["box"][0] > 0.5:
                overlaps.append((piece["text"], other["text"]))
    check(not overlaps, where + "%d pieces of text overlap, such as %s" % (len(overlaps), overlaps[:3]))
    for chart in layout["charts"]:
        if chart["kind"] == "chart":
            # A letter under each bar, or under each pair of bars of one letter.
            grams = [title.split(": ")[0] for title in chart["bars"]]
            paired = [gram for at, gram in enumerate(grams) if at % 2 == 0]
            check(chart["letters"] in (grams, paired) and (chart["letters"] == grams or grams[1::2] == paired),
                  where + "chart %s: letters %s for bars %s" % (chart["id"], chart["letters"][:8], grams[:8]))
        elif chart["cells"]:
            check(len(chart["letters"]) >= 4 and len(chart["letters"]) % 2 == 0,
                  where + "heat map %s: %d letters on its axes" % (chart["id"], len(chart["letters"])))


def layoutcases(directory):
    """The texts and command lines of the layout checks: (name, options, input)."""
    chinese = "".join(chr(0x4E00 + at) * (1 + at % 3) for at in range(3000))
    doubled = " ".join(chr(0x4E00 + at) * 2 for at in range(60))
    for name, text in (("chinese.txt", chinese), ("doubled.txt", doubled)):
        with open(os.path.join(directory, name), "w") as out:
            out.write(text + "\n")
    pictures = os.path.join(GOLDEN, "pictures")
    return [
        ("classic", ["-s", "-r", "en"], os.path.join(GOLDEN, "..", "..", "sample", "sample.txt")),
        ("classic-all", [], os.path.join(GOLDEN, "manypairs.txt")),
        ("german", ["-a", "de"], os.path.join(pictures, "german.txt")),
        ("russian", ["-a", "ru"], os.path.join(pictures, "russian.txt")),
        ("chinese", ["-a", "auto"], "chinese.txt"),
        ("one-letter", [], os.path.join(GOLDEN, "oneletter.txt")),
        ("doubled", ["-a", "auto"], "doubled.txt"),
    ]


def main():
    directory = tempfile.mkdtemp(prefix="glyphstat-browser.")
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a, **k: Recorder(*a, directory=directory, **k))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        port = server.server_address[1]

        # The checks must catch a page that loads something and raises an error.
        with open(os.path.join(directory, "broken.html"), "w") as out:
            out.write('<!DOCTYPE html><html><body><img src="missing.png"><script>nosuch();</script></body></html>')
        Recorder.requested.clear()
        _, log = browse(directory, "broken.html", port, ["--dump-dom"])
        check("/missing.png" in Recorder.requested, "the broken page's missing image was not seen requested")
        check("Uncaught" in log, "the broken page's script error was not seen in the browser's log")

        cases = [
            ("hello", [], [os.path.join(GOLDEN, "hello.txt")], "und", "ltr"),
            ("german", ["-a", "de"], [os.path.join(GOLDEN, "alphabets", "german.txt")], "de", "ltr"),
        ]
        # A merge: the picture of a corpus of two texts.
        for name in ("hello", "ledger"):
            glyphstat(["--json", os.path.join(GOLDEN, name + ".txt"), os.path.join(directory, name + ".json")], directory)
        cases.append(("merged", ["--merge"], ["hello.json", "ledger.json"], "und", "ltr"))

        for name, options, inputs, lang, direction in cases:
            page = name + ".html"
            glyphstat([*options, "--format=html", "-o", page, *inputs], directory)
            report = glyphstat([*options, *inputs], directory)
            tally = json.loads(glyphstat([*options, "--json", *inputs], directory))
            Recorder.requested.clear()
            dom, log = browse(directory, page, port, ["--dump-dom"])
            parsed = Dom()
            parsed.feed(dom)
            where = name + ": "
            unexpected = [path for path in Recorder.requested if path not in ("/" + page, "/favicon.ico")]
            check(not unexpected, where + "requested besides the page: %s" % unexpected)
            check("/" + page in Recorder.requested, where + "the page itself was not requested")
            check("CONSOLE" not in log, where + "the browser logged: " + " | ".join(
                line for line in log.splitlines() if "CONSOLE" in line))
            check(parsed.scripts == 0, where + "the page holds a script")
            check(parsed.root.get("lang") == "en" and parsed.root.get("dir") == "ltr",
                  where + "the page's lang and dir are %s, not en and ltr" % parsed.root)
            check(parsed.figure.get("lang") == lang and parsed.figure.get("dir") == direction,
                  where + "the figure's lang and dir are %s, not %s and %s" % (parsed.figure, lang, direction))
            check(inputs[0].split("/")[-1] in parsed.title, where + "the title %r does not name the input" % parsed.title)

            letters = reportletters(report)
            bars = [bar for bar in parsed.bars if bar["group"] == "letters"]
            check(len(bars) == len(letters), where + "%d letter bars for %d letters" % (len(bars), len(letters)))
            for bar, (letter, value, share) in zip(bars, letters):
                check(bar["count"] == value and bar["title"] == "%s: %s (%s%%)" % (letter, value, share),
                      where + "bar %r for the report's %s %s %s" % (bar, letter, value, share))

            pairs = tallypairs(tally)
            cells = {cell["title"].split(": ")[0]: int(cell["count"]) for cell in parsed.cells}
            check(len(parsed.cells) == len(pairs), where + "%d cells for %d pairs" % (len(parsed.cells), len(pairs)))
            check(cells == pairs, where + "the cells' counts are not the tally's pairs")

            shot = os.path.join(directory, name + ".png")
            browse(directory, page, port, ["--hide-scrollbars", "--window-size=1040,1500", "--screenshot=" + shot])
            with open(shot, "rb") as image:
                data = image.read()
            check(data.startswith(b"\x89PNG") and len(data) > 10000, where + "no screenshot was taken")

        # Every piece of text in its place, on the whole page and on each chart alone.
        charts = ["letters", "doubled", "initial", "ending", "pairs"]
        for name, options, given in layoutcases(directory):
            shapes = [[], ["--order=alphabet"], ["--chart=letters", "--size=420x260"], ["--chart=pairs", "--size=300x300"]]
            shapes += [["--chart=" + chart] for chart in charts]
            if "-s" in options:
                shapes.append(["--chart=stats"])
            for number, shape in enumerate(shapes):
                picture = glyphstat([*options, *shape, "--format=svg", given], directory)
                page = "layout-%s-%d.html" % (name, number)
                checklayout("%s %s: " % (name, " ".join(shape)), measured(directory, port, page, picture))

        # Two texts compared: by letter (in A's order, in the alphabet's, each chart
        # alone), with English's shares, and by rank across two alphabets.
        pictures = os.path.join(GOLDEN, "pictures")
        german, russian = os.path.join(pictures, "german.txt"), os.path.join(pictures, "russian.txt")
        comparisons = [
            ("german", ["-a", "de"], [german, os.path.join(GOLDEN, "alphabets", "german.txt")]),
            ("german alphabet", ["-a", "de", "--order=alphabet"], [german, os.path.join(GOLDEN, "alphabets", "german.txt")]),
            ("german letters", ["-a", "de", "--chart=letters", "--size=500x300"], [german, german]),
            ("german pairs", ["-a", "de", "--chart=pairs"], [german, os.path.join(GOLDEN, "alphabets", "german.txt")]),
            ("classic en", ["-i"], [os.path.join(GOLDEN, "..", "..", "sample", "sample.txt"), "en"]),
            ("rank", ["-a", "auto", "--by-rank"], [german, russian]),
            ("rank chinese", ["-a", "auto", "--by-rank"], ["chinese.txt", "doubled.txt"]),
        ]
        for number, (name, options, sides) in enumerate(comparisons):
            picture = glyphstat(["--compare", *options, "--format=svg", *sides], directory)
            layout = measured(directory, port, "compare-%d.html" % number, picture)
            checklayout("compare %s: " % name, layout)
            check(any(chart["bars"] for chart in layout["charts"]) or "pairs" in name,
                  "compare %s: no bars" % name)
        server.shutdown()
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("the pages passed every check in %s" % BROWSER)
    return 0


sys.exit(main())
