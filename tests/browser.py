#!/usr/bin/env python3
"""The pictures in a real browser: headless Chromium opens pages that glyphstat
made from golden inputs, over HTTP from a server of this script's own, and the
test checks, from the DOM as the browser built it:
  - one bar per letter, with the counts and shares of the report;
  - one heat-map cell per non-zero pair of letters, or of a letter and the space,
    with the counts of the JSON tally;
  - the page's title names the input, and lang and dir are set;
  - nothing but the page was requested from the server (no font, image, style
    sheet or script from elsewhere), and the browser logged no script error.
A broken page (a missing image, a failing script) is checked first, so that the
checks are known to catch what they look for. A screenshot of each page is taken.

  python3 tests/browser.py GLYPHSTAT GOLDEN_DIR
Exits 77 (skipped) with a message where Chromium is not installed."""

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
        server.shutdown()
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("the pages passed every check in %s" % BROWSER)
    return 0


sys.exit(main())
