"""Times glyphstat.count from Python beside the command line and collections.Counter.

    python3 bench/python.py CORPUS PREFIX CORES CLI_ALL CLI_PREFIX CLI_ONE CLI_TRIGRAMS_ONE IMPORT

CORPUS is the benchmark corpus and PREFIX its first 64 MiB; CLI_ALL and CLI_PREFIX
are the median seconds of the program on all cores on CORPUS and on PREFIX,
CLI_ONE and CLI_TRIGRAMS_ONE those of the program (and with -n 3) on one core on
PREFIX, and IMPORT the median seconds that
`import glyphstat` adds to a Python process start (all timed by bench/run.sh with
hyperfine). Prints the Markdown table of bench/run.sh's Python section: each count
timed in this process, the median of several runs after a warm-up.
"""
import collections
import os
import statistics
import sys
import time

import glyphstat


def median(call, runs, warmups=1):
    for _ in range(warmups):
        call()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    corpus, prefix, cores = sys.argv[1], sys.argv[2], int(sys.argv[3])
    cliall, cliprefix, clione, clitrigrams, imported = map(float, sys.argv[4:9])
    corpusbytes, prefixbytes = os.path.getsize(corpus), os.path.getsize(prefix)
    with open(prefix, "rb") as file:
        text = file.read()

    path = median(lambda: glyphstat.count(corpus), 15, 3)
    inmemory = median(lambda: glyphstat.count(text), 15, 3)
    # On two cores (the count's threads are as many as this process may run on).
    allowed = os.sched_getaffinity(0)
    two = set(sorted(allowed)[:2])
    os.sched_setaffinity(0, two)
    try:
        twocores = median(lambda: glyphstat.count(text), 15, 3)
    finally:
        os.sched_setaffinity(0, allowed)
    trigrams = median(lambda: glyphstat.count(text, ngrams=3), 5)
    letters = median(lambda: collections.Counter(text), 3)
    countertrigrams = median(lambda: collections.Counter(zip(text, text[1:], text[2:])), 3, 0)
    # One core's speed times the cores, from the program's one-core time on the prefix.
    ideal = prefixbytes / clione * cores

    def row(name, seconds, size, against):
        print(f"| {name} | {seconds:.4f} | {size / seconds / 1e9:.2f} | {against} |")

    print(f"| glyphstat, all cores ({cores}), corpus | {cliall:.4f} | {corpusbytes / cliall / 1e9:.2f} | 1.00 |")
    row("glyphstat.count(path), all cores, corpus", path, corpusbytes, f"{path / cliall:.2f}")
    print(f"| glyphstat, all cores, 64 MiB | {cliprefix:.4f} | {prefixbytes / cliprefix / 1e9:.2f} | |")
    print(f"| glyphstat, one core (taskset), 64 MiB | {clione:.4f} | {prefixbytes / clione / 1e9:.2f} | |")
    row("glyphstat.count(bytes), 64 MiB in memory, all cores", inmemory, prefixbytes,
        f"{prefixbytes / inmemory / ideal:.2f} x one core's speed x {cores}; {cliprefix / inmemory:.2f} x the program's speed on the file")
    row(f"glyphstat.count(bytes), 64 MiB in memory, {len(two)} cores (sched_setaffinity)", twocores, prefixbytes,
        f"{prefixbytes / twocores / (prefixbytes / clione * len(two)):.2f} x one core's speed x {len(two)}")
    row("collections.Counter(bytes), the letters, 64 MiB", letters, prefixbytes,
        f"{letters / inmemory:.1f} x glyphstat.count(bytes)")
    print(f"| glyphstat -n 3, one core (taskset), 64 MiB | {clitrigrams:.4f} | {prefixbytes / clitrigrams / 1e9:.2f} | |")
    row("glyphstat.count(bytes, ngrams=3), 64 MiB in memory, all cores", trigrams, prefixbytes,
        f"{clitrigrams / trigrams:.1f} x faster than -n 3 on one core")
    row("collections.Counter of the trigrams (bench/trigrams.py's way), 64 MiB", countertrigrams, prefixbytes,
        f"{countertrigrams / trigrams:.0f} x glyphstat.count(bytes, ngrams=3)")
    print(f"| import glyphstat (beyond the interpreter's start) | {imported:.4f} | | |")


main()
