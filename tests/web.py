#!/usr/bin/python3
"""The page, glyphstat.html, in headless Chromium (driven through chromedriver by
Selenium), held to the command line:
  - for a table of texts and options, the page's report and JSON tally are the
    command line's, byte for byte, and so are its notes on standard error;
  - a 256 MiB file is counted with progress on the way, and Cancel stops a count
    of it (and the page counts again after);
  - a refused alphabet file, a refused tally and a bad option show glyphstat's own
    message, with data-state "error";
  - the page makes no request but for itself, opened from disk or from a server of
    this script's own, and logs no error (a refused request would be one);
  - in the dark and the light colour schemes its text is readable on its background;
    360 pixels wide, nothing is wider than the screen; Tab reaches every control in
    the page's order, and each has a label.
The command line runs in the folder of its inputs, so that the names in its messages
are the ones the page shows (a file's name, without a folder).

  /usr/bin/python3 tests/web.py GLYPHSTAT PAGE
Exits 77 (skipped) with a message where Chromium, its driver or Selenium is missing."""

import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

GLYPHSTAT, PAGE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOLDEN = os.path.join(ROOT, "tests", "golden")

BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    webdriver = None
if BROWSER is None or DRIVER is None or webdriver is None:
    print("web test skipped: needs chromium, chromium-driver and python3-selenium (bash scripts/deps.sh chromium "
          "chromium-driver python3-selenium)")
    sys.exit(77)

failures = []
passed = 0


def check(condition, what):
    global passed
    if condition:
        passed += 1
    else:
        failures.append(what)
        print("FAIL:", what)


def browser(directory):
    """Headless Chromium as tests/browser.py starts it, with its console and
    network logs kept."""
    options = webdriver.ChromeOptions()
    options.binary_location = BROWSER
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                 "--disable-extensions", "--disable-background-networking", "--disable-component-update",
                 "--user-data-dir=" + os.path.join(directory, "profile"), "--window-size=1000,1000"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def glyphstat(args, cwd, stdin=None):
    run = subprocess.run([GLYPHSTAT, *args], capture_output=True, cwd=cwd, input=stdin)
    return run.returncode, run.stdout, run.stderr


def state(driver):
    return driver.find_element(By.TAG_NAME, "body").get_attribute("data-state")


def wait(driver, done, seconds=120):
    """Waits until `done(state)` holds; returns the state."""
    end = time.time() + seconds
    while time.time() < end:
        now = state(driver)
        if done(now):
            return now
        time.sleep(0.02)
    return state(driver)


def load(driver, url):
    driver.get(url)
    return wait(driver, lambda now: now != "loading", 60)


def fill(driver, fields, files):
    """Sets the form's fields (by name) and chooses files (by id)."""
    for name, value in fields.items():
        driver.execute_script(
            """const field = document.forms.form.elements[arguments[0]];
               if (field.type === 'checkbox') field.checked = arguments[1]; else field.value = arguments[1];
               field.dispatchEvent(new Event('change', {bubbles: true}));""", name, value)
    for element, paths in files.items():
        driver.find_element(By.ID, element).send_keys("\n".join(paths))


def count(driver, fields, files, text=None):
    if text is not None:
        driver.execute_script("""const area = document.getElementById('text'); area.value = arguments[0];
                                 area.dispatchEvent(new Event('input', {bubbles: true}));""", text)
    fill(driver, fields, files)
    driver.find_element(By.ID, "count").click()
    return wait(driver, lambda now: now in ("done", "error"))


def outputs(driver):
    return driver.execute_script("return window.glyphstat.outputs")


def pagelog(driver):
    """The console's errors since the last call."""
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def requested(driver):
    """Every URL the page asked for since the last call, from the network log."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    return urls


# Of every element of the page that shows text of its own (not the pictures, and
# not a control that is disabled): the contrast of its text with the background it
# stands on, as WCAG 2 reckons it, with a description; and the page's background.
CONTRASTS = """
const rgba = text => (text.match(/[\\d.]+/g) || []).map(Number);
const channel = c => { c /= 255; return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4); };
const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
function backdrop(element) {
  for (let at = element; at; at = at.parentElement) {
    const colour = rgba(getComputedStyle(at).backgroundColor);
    if (colour.length === 3 || colour[3] > 0) return colour;
  }
  return rgba(getComputedStyle(document.documentElement).backgroundColor);
}
const found = [];
for (const element of document.body.querySelectorAll('*')) {
  if (element.closest('svg, script') || element.disabled || !element.getClientRects().length) continue;
  const own = Array.from(element.childNodes).some(node => node.nodeType === 3 && node.textContent.trim()) ||
              (element.matches('input[type=text], textarea, select') && element.value);
  if (!own) continue;
  const fore = luminance(rgba(getComputedStyle(element).color)), back = luminance(backdrop(element));
  found.push([(Math.max(fore, back) + 0.05) / (Math.min(fore, back) + 0.05),
              element.tagName.toLowerCase() + (element.id ? '#' + element.id : '') + ': ' +
              (element.textContent || element.value).trim().slice(0, 30)]);
}
return [found, luminance(backdrop(document.body))];
"""

# The controls the keyboard should reach, in the page's order, shown and enabled:
# every field, button and link, and what else is given a place in the order.
FOCUSABLE = """
return Array.from(document.querySelectorAll('input, select, textarea, button, a[href], [tabindex]')).filter(element =>
  (element.matches('input, select, textarea, button, a[href]') || element.tabIndex >= 0) && !element.disabled &&
  element.getClientRects().length && getComputedStyle(element).visibility !== 'hidden');
"""

# Whether a control is named by its own label (a <label>, aria-label or
# aria-labelledby, or a button's or link's text), not only by a placeholder.
LABELLED = """
const element = arguments[0];
return (element.labels && element.labels.length > 0) || !!element.getAttribute('aria-label') ||
       !!element.getAttribute('aria-labelledby') || (element.matches('button, a') && element.textContent.trim() !== '');
"""


def looks(driver, url, directory):
    """The dark and light schemes: the text of every element readable on its background
    (a contrast of 4.5 or more), and the background the scheme's; on a screen 360
    pixels wide, nothing wider than the screen; and Tab reaching every control in
    order, each with a name for screen readers."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    sample = os.path.join(directory, "sample.txt")
    for scheme in ("dark", "light"):
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
        load(driver, url)
        count(driver, {"stats": True, "ngrams": "4", "skipgrams": "3"}, {"file": [sample]})
        driver.execute_script("document.getElementById('encoding').value = 'ISO-8859-1';")  # a field's own text too
        contrasts, background = driver.execute_script(CONTRASTS)
        check(len(contrasts) > 20, "%s: only %d elements with text" % (scheme, len(contrasts)))
        low = [(round(ratio, 2), what) for ratio, what in contrasts if ratio < 4.5]
        check(not low, "%s: text of too little contrast: %s" % (scheme, low))
        check(background < 0.05 if scheme == "dark" else background > 0.9,
              "%s: the page's background has a luminance of %.2f" % (scheme, background))
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {"width": 360, "height": 740, "deviceScaleFactor": 2,
                                                                  "mobile": True})
    try:
        load(driver, url)
        count(driver, {"stats": True, "ngrams": "4", "skipgrams": "3"}, {"file": [sample]})
        widths = driver.execute_script(
            """return [innerWidth, document.documentElement.scrollWidth,
                       Array.from(document.querySelectorAll('body *')).filter(element => !element.closest('pre, svg'))
                         .filter(element => element.getBoundingClientRect().right > innerWidth + 0.5)
                         .map(element => element.tagName.toLowerCase() + (element.id ? '#' + element.id : ''))];""")
        check(widths[0] == 360 and widths[1] <= 360 and not widths[2],
              "360 px: the page is %d px wide in a window of %d; wider: %s" % (widths[1], widths[0], widths[2][:8]))
    finally:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    load(driver, url)
    count(driver, {}, {"file": [sample]})
    expected = driver.execute_script(FOCUSABLE)
    check(len(expected) > 25, "Tab: only %d controls" % len(expected))
    # Tab goes on from where the page was last clicked: from its heading, then.
    driver.execute_script("document.activeElement.blur(); window.scrollTo(0, 0);")
    driver.find_element(By.TAG_NAME, "h1").click()
    reached = []
    for _ in expected:
        ActionChains(driver).send_keys(Keys.TAB).perform()
        reached.append(driver.switch_to.active_element)
    describe = lambda element: element.get_attribute("id") or element.get_attribute("outerHTML")[:60]
    check([describe(element) for element in reached] == [describe(element) for element in expected],
          "Tab reaches %s, in place of %s" % ([describe(element) for element in reached],
                                              [describe(element) for element in expected]))
    unnamed = [describe(element) for element in expected
               if not element.accessible_name.strip() or not driver.execute_script(LABELLED, element)]
    check(not unnamed, "controls with no name for screen readers: %s" % unnamed)


def cases(directory):
    """(name, the command line's arguments, the page's fields, its files, pasted text)."""
    sample = os.path.join(ROOT, "sample", "sample.txt")
    caesar = os.path.join(ROOT, "sample", "caesar.txt")
    german = os.path.join(GOLDEN, "alphabets", "german.txt")
    russian = os.path.join(GOLDEN, "alphabets", "russian.txt")
    for name in ("sample.txt", "caesar.txt", "vigenere.txt"):
        shutil.copy(os.path.join(ROOT, "sample", name), directory)
    shutil.copy(german, directory)
    shutil.copy(russian, directory)
    with open(russian, encoding="utf-8") as text, open(os.path.join(directory, "koi8.txt"), "wb") as out:
        out.write(text.read().encode("koi8-r", errors="replace"))
    shutil.copy(os.path.join(GOLDEN, "alphabets", "greek.txt"), directory)
    # German in ISO-8859-1, for --encoding.
    with open(german, encoding="utf-8") as text, open(os.path.join(directory, "latin1.txt"), "wb") as out:
        german_text = text.read()
        out.write(german_text.encode("iso-8859-1", errors="replace"))
    # And in UTF-16 with no byte order mark, big-endian and little-endian.
    with open(os.path.join(directory, "utf16be.txt"), "wb") as out:
        out.write(german_text.encode("utf-16-be"))
    with open(os.path.join(directory, "utf16le.txt"), "wb") as out:
        out.write(german_text.encode("utf-16-le"))
    # German in MACINTOSH and English in EBCDIC-US (what the page's tables read, made
    # by the machine's iconv), and every byte once, for a table of encodings.
    for encoding, source, name in (("MACINTOSH", german, "mac.txt"), ("EBCDIC-US", sample, "ebcdic.txt")):
        with open(os.path.join(directory, name), "wb") as out:
            out.write(subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", encoding, source], capture_output=True).stdout)
    # CRs where the blocks of the page's vector search for them begin, end and
    # straddle: CR LF lines of every length, lone CRs and runs of them, a 0x1A.
    with open(os.path.join(directory, "crlf.txt"), "wb") as out:
        ends = [b"\r\n", b"\r", b"\r\r\n", b"\r\r\r", b"\n"]
        out.write(b"".join(b"Ab" * (n % 23) + b"c" * (n % 5) + ends[n % 5] for n in range(3000)) +
                  b"tail\r\x1aafter\r\n")
    with open(os.path.join(directory, "bytes.bin"), "wb") as out:
        out.write(bytes(range(256)) * 3)
    for name in ("hello", "ledger"):
        shutil.copy(os.path.join(GOLDEN, name + ".txt"), directory)
        glyphstat(["--json", name + ".txt", name + ".json"], directory)
    glyphstat(["--json", "-n", "3", "sample.txt", "sample3.json"], directory)
    glyphstat(["--json", "hello.txt", "hello.txt.json"], directory)
    # A tally of letters outside its alphabet whose lower case is in it: -i says so.
    with open(os.path.join(directory, "istanbul.txt"), "w", encoding="utf-8") as out:
        out.write("\u0130stanbul \u0130zmir\n")
    glyphstat(["-a", "de", "--json", "istanbul.txt", "istanbul.json"], directory)
    # A text whose first letter follows a 0x1A, and letters in UTF-8: notes on standard error.
    with open(os.path.join(directory, "notes.txt"), "wb") as out:
        out.write("Straße und Öl\n".encode() + b"more\x1aafter")
    # A name that holds what the page's requests are made of.
    shutil.copy(os.path.join(ROOT, "sample", "sample.txt"), os.path.join(directory, "odd = 100% & more.txt"))
    at = lambda name: os.path.join(directory, name)
    return [
        ("classic", [], {}, {"file": [at("sample.txt")]}, None),
        ("-i", ["-i"], {"ignore-case": True}, {"file": [at("sample.txt")]}, None),
        ("an odd name", [], {}, {"file": [at("odd = 100% & more.txt")]}, None),
        ("-a de", ["-a", "de"], {"alphabet": "de"}, {"file": [at("german.txt")]}, None),
        ("-a ru -i", ["-a", "ru", "-i"], {"alphabet": "ru", "ignore-case": True}, {"file": [at("russian.txt")]}, None),
        ("-a auto", ["-a", "auto"], {"alphabet": "auto"}, {"file": [at("greek.txt")]}, None),
        ("--encoding", ["-a", "de", "--encoding=ISO-8859-1"], {"alphabet": "de", "encoding": "ISO-8859-1"},
         {"file": [at("latin1.txt")]}, None),
        ("--encoding=UTF-16, no mark", ["-a", "de", "--encoding=UTF-16"], {"alphabet": "de", "encoding": "UTF-16"},
         {"file": [at("utf16be.txt")]}, None),
        ("--encoding=UTF-16LE", ["-a", "de", "--encoding=UTF-16LE"], {"alphabet": "de", "encoding": "UTF-16LE"},
         {"file": [at("utf16le.txt")]}, None),
        ("--encoding=KOI8-R", ["-a", "ru", "--encoding=KOI8-R"], {"alphabet": "ru", "encoding": "KOI8-R"},
         {"file": [at("koi8.txt")]}, None),
        ("--encoding=MACINTOSH", ["-a", "de", "--encoding=MACINTOSH"], {"alphabet": "de", "encoding": "MACINTOSH"},
         {"file": [at("mac.txt")]}, None),
        ("--encoding=ebcdic-us", ["-a", "de", "--encoding=ebcdic-us"], {"alphabet": "de", "encoding": "ebcdic-us"},
         {"file": [at("ebcdic.txt")]}, None),
    ] + [
        # Every byte, undefined ones too, in encodings of the page's tables (by names
        # emscripten's iconv lacks, such as IBM437, too), and through its iconv (UTF-16).
        ("every byte in " + encoding, ["-a", "auto", "--encoding=" + encoding], {"alphabet": "auto", "encoding": encoding},
         {"file": [at("bytes.bin")]}, None)
        for encoding in ("CP1252", "MACINTOSH", "EBCDIC-US", "IBM437", "KOI8-R", "ISO-8859-7", "UTF-16LE")
    ] + [
        ("-a de outside", ["-a", "de"], {"alphabet": "de"}, {"file": [at("russian.txt")]}, None),
        ("-n 4 -k 3", ["-n", "4", "-k", "3"], {"ngrams": "4", "skipgrams": "3"}, {"file": [at("sample.txt")]}, None),
        ("-s", ["-s"], {"stats": True}, {"file": [at("sample.txt")]}, None),
        ("-s -r en --shifts", ["-s", "-r", "en", "--shifts", "-i"],
         {"stats": True, "reference": "en", "shifts": True, "ignore-case": True}, {"file": [at("caesar.txt")]}, None),
        ("-s --key", ["-s", "--key"], {"stats": True, "key": True}, {"file": [at("caesar.txt")]}, None),
        ("--period", ["--period=5", "--periods=8"], {"period": "5", "periods": "8"}, {"file": [at("vigenere.txt")]},
         None),
        ("-r en alone", ["-r", "en", "-i"], {"reference": "en", "ignore-case": True}, {"file": [at("sample.txt")]},
         None),
        ("a tally as reference", ["-s", "-r", "sample3.json"], {"stats": True}, {"file": [at("caesar.txt")],
                                                                              "reference-file": [at("sample3.json")]},
         None),
        ("--top", ["--top=5", "-n", "3"], {"top": "5", "ngrams": "3"}, {"file": [at("sample.txt")]}, None),
        ("notes", [], {}, {"file": [at("notes.txt")]}, None),
        ("CRs and a 0x1A", [], {}, {"file": [at("crlf.txt")]}, None),
        ("CRs and a 0x1A, -n 3", ["-n", "3"], {"ngrams": "3"}, {"file": [at("crlf.txt")]}, None),
        ("pasted", ["-a", "de", "-"], {"alphabet": "de"}, {}, "Grüße aus Köln\nund Straßburg\n"),
        ("a merge", ["--merge", "hello.json", "ledger.json"], {}, {"merge": [at("hello.json"), at("ledger.json")]},
         None),
        ("a text and a tally", ["--merge", "hello.txt.json", "ledger.json"], {},
         {"file": [at("hello.txt")], "merge": [at("ledger.json")]}, None),
        ("a merge with -i", ["-i", "--merge", "istanbul.json"], {"ignore-case": True},
         {"merge": [at("istanbul.json")]}, None),
        ("a merge of -n 3", ["--merge", "hello.json", "sample3.json"], {},
         {"merge": [at("hello.json"), at("sample3.json")]}, None),
        ("a compare", ["--compare", "sample.txt", "caesar.txt"], {}, {"file": [at("sample.txt")],
                                                                       "compare": [at("caesar.txt")]}, None),
        ("a compare with en", ["-i", "--compare", "caesar.txt", "en.json"], {"ignore-case": True},
         {"file": [at("caesar.txt")], "compare": [at("en.json")]}, None),
    ]


def main():
    directory = tempfile.mkdtemp(prefix="glyphstat-web.")
    driver = None
    try:
        driver = browser(directory)
        url = "file://" + PAGE
        table = cases(directory)
        glyphstat(["--json", "-i", "sample.txt", "en.json"], directory)

        for name, args, fields, files, text in table:
            where = name + ": "
            check(load(driver, url) == "ready", where + "the page did not get ready")
            pagelog(driver)
            stdin = text.encode() if text is not None else None
            operands = [] if "-" in args or "--merge" in args or "--compare" in args else [os.path.basename(files["file"][0])]
            status, report, notes = glyphstat([*args, *operands], directory, stdin)
            check(status == 0, where + "the command line failed: %s" % notes.decode(errors="replace"))
            ended = count(driver, fields, files, text)
            check(ended == "done", where + "the page ended in %s: %s" % (ended, driver.find_element(By.ID, "error").text))
            if ended != "done":
                continue
            shown = outputs(driver)
            check(shown["report"].encode() == report, where + "the page's report is not the command line's")
            if "--compare" not in args:
                _, tally, _ = glyphstat(["--json", *args, *operands], directory, stdin)
                check(shown["json"].encode() == tally, where + "the page's tally is not the command line's")
                _, svg, _ = glyphstat(["--format=svg", *args, *operands], directory, stdin)
                check(shown["svg"].encode() == svg, where + "the page's picture is not the command line's")
                check(driver.execute_script("return document.querySelectorAll('#pictures svg').length") == 1,
                      where + "the picture is not in the page")
            page_notes = driver.execute_script("return document.getElementById('notes').textContent")
            check(page_notes.encode() == notes, where + "the page's notes %r are not the command line's %r" %
                  (page_notes, notes.decode(errors="replace")))
            check(driver.find_element(By.ID, "report").text != "", where + "the report is not shown")
            logged = pagelog(driver)
            check(not logged, where + "the browser logged: %s" % logged)

        looks(driver, url, directory)

        # Exports, through the worker on request, as --format writes them.
        load(driver, url)
        count(driver, {"ngrams": "4", "skipgrams": "3"}, {"file": [os.path.join(directory, "sample.txt")]})
        for format in ("tsv", "quadgrams", "oxeylyzer"):
            rendered = driver.execute_async_script(
                """const done = arguments[arguments.length - 1];
                   window.glyphstat.render(arguments[0]).then(answer => done(answer.text));""", format)
            _, expected, _ = glyphstat(["-n", "4", "-k", "3", "--format=" + format, "sample.txt"], directory)
            check(rendered is not None and rendered.encode() == expected, "--format=%s: the page's export differs" % format)

        # Refusals: glyphstat's own message, and data-state "error".
        with open(os.path.join(directory, "bad.alphabet"), "w") as out:
            out.write("a\na\n")
        with open(os.path.join(directory, "steer.alphabet"), "wb") as out:
            out.write(b"\x1b[31m\n\xff\n")
        with open(os.path.join(directory, "bad.json"), "w") as out:
            out.write('{"glyphstat": 1, "letters": [}\n')
        refusals = [
            ("an alphabet file", ["-a", "bad.alphabet", "sample.txt"], {}, {"file": [os.path.join(directory, "sample.txt")],
                                                                          "alphabet-file": [os.path.join(directory, "bad.alphabet")]}),
            ("an alphabet file with controls", ["-a", "steer.alphabet", "sample.txt"], {},
             {"file": [os.path.join(directory, "sample.txt")],
              "alphabet-file": [os.path.join(directory, "steer.alphabet")]}),
            ("a tally", ["--merge", "hello.json", "bad.json"], {}, {"merge": [os.path.join(directory, "hello.json"),
                                                                             os.path.join(directory, "bad.json")]}),
            ("an encoding", ["-a", "de", "--encoding=NO-SUCH", "sample.txt"], {"alphabet": "de", "encoding": "NO-SUCH"},
             {"file": [os.path.join(directory, "sample.txt")]}),
            ("a reference", ["-s", "-r", "hello.json", "german.txt", "-a", "de"], {"stats": True, "alphabet": "de"},
             {"file": [os.path.join(directory, "german.txt")], "reference-file": [os.path.join(directory, "hello.json")]}),
            ("--top", ["--top=9999", "sample.txt"], {"top": "9999"}, {"file": [os.path.join(directory, "sample.txt")]}),
            ("--periods", ["--periods=abc", "sample.txt"], {"periods": "abc"},
             {"file": [os.path.join(directory, "sample.txt")]}),
            ("--key", ["--key", "--periods=0", "sample.txt"], {"key": True, "periods": "0"},
             {"file": [os.path.join(directory, "sample.txt")]}),
            ("--encoding without an alphabet", ["--encoding=latin1", "sample.txt"], {"encoding": "latin1"},
             {"file": [os.path.join(directory, "sample.txt")]}),
            ("--squeeze of tallies", ["--squeeze", "--merge", "hello.json"], {"squeeze": True},
             {"merge": [os.path.join(directory, "hello.json")]}),
        ]
        for name, args, fields, files in refusals:
            where = "refused " + name + ": "
            load(driver, url)
            status, _, message = glyphstat(args, directory)
            check(status != 0, where + "the command line took it")
            ended = count(driver, fields, files)
            shown = driver.find_element(By.ID, "error").text
            check(ended == "error", where + "the page ended in " + ended)
            check(shown == message.decode(errors="replace").strip(), where + "the page says %r, the command line %r" % (shown, message.decode()))
        # An encoding that composes a letter with the mark after it, which the page's
        # iconv would read otherwise than the command line's: refused, not miscounted.
        for encoding in ("WINDOWS-1258", "cp1255"):
            load(driver, url)
            ended = count(driver, {"alphabet": "auto", "encoding": encoding}, {"file": [os.path.join(directory, "bytes.bin")]})
            shown = driver.find_element(By.ID, "error").text
            check(ended == "error" and shown == "glyphstat: --encoding=%s: the page can't read this encoding as the command "
                  "line does (its iconv composes a letter with the mark after it): count the text with glyphstat" % encoding,
                  "refused --encoding=%s: the page ended in %s, saying %r" % (encoding, ended, shown))
        pagelog(driver)

        # A large file: progress on the way, the command line's report; and Cancel.
        large = os.path.join(directory, "large.txt")
        with open(os.path.join(ROOT, "sample", "sample.txt"), "rb") as text:
            block = text.read()
        with open(large, "wb") as out:
            # Letters in UTF-8 at its start, which the notes read again once it is counted.
            piece = "Straße, Öl\n".encode() + block * (1048576 // len(block) + 1)
            piece = piece[:1048576]
            for _ in range(256):
                out.write(piece)
        _, report, notes = glyphstat(["large.txt"], directory)
        load(driver, url)
        requested(driver)
        ended = count(driver, {}, {"file": [large]})
        check(ended == "done", "256 MiB: the page ended in " + ended)
        progress = driver.execute_script("return window.glyphstat.progress")
        check(len(progress) >= 8 and progress == sorted(progress) and progress[-1] == 256 << 20,
              "256 MiB: progress was %s" % progress[:5])
        check(outputs(driver)["report"].encode() == report, "256 MiB: the page's report is not the command line's")
        check(driver.execute_script("return document.getElementById('notes').textContent").encode() == notes,
              "256 MiB: the page's notes are not the command line's")

        # Where WebAssembly can't wait for a promise, the worker reads each slice itself
        # when the count comes to it: the same report and notes.
        load(driver, url)
        driver.execute_script("""const script = document.getElementById('worker');
                                 script.textContent = 'delete WebAssembly.Suspending;\\n' + script.textContent;
                                 const cancel = document.getElementById('cancel');
                                 cancel.disabled = false;
                                 cancel.click();""")
        ended = count(driver, {}, {"file": [large]})
        check(ended == "done" and outputs(driver)["report"].encode() == report and
              driver.execute_script("return document.getElementById('notes').textContent").encode() == notes,
              "256 MiB, read without a second worker: the page ended in %s, or not as the command line" % ended)

        load(driver, url)
        fill(driver, {"ngrams": "4"}, {"file": [large]})
        driver.find_element(By.ID, "count").click()
        end = time.time() + 60
        while time.time() < end and not driver.execute_script("return window.glyphstat.progress.length"):
            time.sleep(0.01)
        driver.find_element(By.ID, "cancel").click()
        check(state(driver) == "cancelled", "Cancel: the page is " + state(driver))
        stopped = driver.execute_script("return window.glyphstat.progress.length")
        time.sleep(1)
        check(state(driver) == "cancelled" and driver.execute_script("return window.glyphstat.progress.length") == stopped,
              "Cancel: the count went on")
        ended = count(driver, {"ngrams": "2"}, {"file": [os.path.join(directory, "hello.txt")]})
        _, report, _ = glyphstat(["hello.txt"], directory)
        check(ended == "done" and outputs(driver)["report"].encode() == report, "after Cancel: the page did not count again")

        # Nothing was requested but the page itself (and the worker, from a blob: URL).
        urls = [address for address in requested(driver) if not address.startswith("blob:")]
        check(all(address == url for address in urls), "requested besides the page: %s" % urls)
        logged = pagelog(driver)
        check(not logged, "the browser logged: %s" % logged)

        # The same from a web server: it serves the page and nothing else.
        served = []

        class Recorder(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                served.append(self.path)
                super().do_GET()

        shutil.copy(PAGE, os.path.join(directory, "glyphstat.html"))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a, **k: Recorder(*a, directory=directory, **k))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        check(load(driver, "http://127.0.0.1:%d/glyphstat.html" % server.server_address[1]) == "ready",
              "served: the page did not get ready")
        ended = count(driver, {}, {}, "Hello world\n")
        _, report, _ = glyphstat(["-"], directory, b"Hello world\n")
        check(ended == "done" and outputs(driver)["report"].encode() == report, "served: the page did not count")
        check([path for path in served if path != "/favicon.ico"] == ["/glyphstat.html"], "served: requested %s" % served)
        server.shutdown()
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(directory, ignore_errors=True)
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
