#!/usr/bin/python3
"""The page's speed, in headless Chromium, beside the command line on one core in
the same run:
  - the count of each corpus on the page's one worker (the file read in slices), as
    the worker times it and from the click to the report, against glyphstat -T 1
    pinned to one core;
  - the time from opening the page to the first report of a 1 KB pasted text.
Prints a Markdown table.

  /usr/bin/python3 bench/web.py GLYPHSTAT PAGE RUNS 'LABEL|FILE[|OPTION]...'...
where each OPTION is a form field as NAME=VALUE (alphabet=de)."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

GLYPHSTAT, PAGE, RUNS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])


def browser(directory):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                 "--disable-extensions", "--disable-background-networking", "--disable-component-update",
                 "--user-data-dir=" + os.path.join(directory, "profile")):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def state(driver):
    return driver.find_element(By.TAG_NAME, "body").get_attribute("data-state")


def wait(driver, done, seconds=600):
    end = time.time() + seconds
    while time.time() < end and not done(state(driver)):
        time.sleep(0.005)
    return state(driver)


def pagecount(driver, path, fields):
    """The worker's seconds and those it spent on the file (reading it, or waiting
    for a slice the reading worker still reads), and the seconds from the click to
    the report."""
    driver.get("file://" + PAGE)
    wait(driver, lambda now: now != "loading")
    for name, value in fields.items():
        driver.execute_script("const f = document.forms.form.elements[arguments[0]]; f.value = arguments[1];", name, value)
    driver.find_element(By.ID, "file").send_keys(path)
    clicked = time.perf_counter()
    driver.find_element(By.ID, "count").click()
    ended = wait(driver, lambda now: now in ("done", "error"))
    wall = time.perf_counter() - clicked
    if ended != "done":
        raise SystemExit("the page failed: " + driver.find_element(By.ID, "error").text)
    return driver.execute_script("return [window.glyphstat.seconds, window.glyphstat.readseconds]"), wall


def clicount(path, fields):
    args = ["taskset", "-c", "0", GLYPHSTAT, "-T", "1"]
    if fields.get("alphabet"):
        args += ["-a", fields["alphabet"]]
    start = time.perf_counter()
    subprocess.run([*args, path], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def firstreport(driver, directory):
    """Milliseconds from the start of the page's navigation to the report of a 1 KB
    pasted text, asked for as soon as the form is there."""
    text = ("the quick brown fox jumps over the lazy dog " * 24)[:1024]
    driver.get("about:blank")
    driver.get("file://" + PAGE)
    driver.execute_script("""const area = document.getElementById('text'); area.value = arguments[0];
                             area.dispatchEvent(new Event('input', {bubbles: true}));
                             document.getElementById('count').click();""", text)
    wait(driver, lambda now: now in ("done", "error"))
    return driver.execute_script("return window.glyphstat.reported")


def main():
    directory = tempfile.mkdtemp(prefix="glyphstat-webbench.")
    driver = browser(directory)
    try:
        print("| run | bytes | page: worker s | of which waiting for the file s | page: click to report s | page GB/s | "
              "glyphstat -T 1, one core s | GB/s | page / command line |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for run in sys.argv[4:]:
            label, path, *options = run.split("|")
            fields = dict(option.split("=", 1) for option in options)
            path = os.path.abspath(path)
            size = os.path.getsize(path)
            pagecount(driver, path, fields)  # a warm-up, and the file into the page cache
            worker, reads, wall, cli = [], [], [], []
            for _ in range(RUNS):
                (seconds, read), clicked = pagecount(driver, path, fields)
                worker.append(seconds)
                reads.append(read)
                wall.append(clicked)
                cli.append(clicount(path, fields))
            w, c, k = statistics.median(worker), statistics.median(wall), statistics.median(cli)
            print("| %s | %d | %.3f | %.3f | %.3f | %.2f | %.3f | %.2f | %.2f |" % (
                label, size, w, statistics.median(reads), c, size / w / 1e9, k, size / k / 1e9, w / k))
        firsts = [firstreport(driver, directory) for _ in range(max(RUNS, 5))]
        print()
        print("| first report of a 1 KB pasted text, from opening the page | median ms | slowest ms |")
        print("|---|---:|---:|")
        print("| %s | %.0f | %.0f |" % ("glyphstat.html (%d bytes)" % os.path.getsize(PAGE), statistics.median(firsts),
                                       max(firsts)))
    finally:
        driver.quit()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
