"""Times glyphstat.dask.count_parts on a Dask cluster beside the command line.

    python3 bench/daskparts.py SCHEDULER CORPUS PARTS RUNS CLI_SECONDS EXPECTED

SCHEDULER is the address of a running dask-scheduler whose workers bench/run.sh
started, CORPUS the benchmark corpus, PARTS the parts it is cut into, RUNS the timed
runs (after one warm-up), CLI_SECONDS the median seconds of the command line on the
same cores (timed by bench/run.sh with hyperfine), and EXPECTED the command line's
JSON tally of the corpus. Prints the row of bench/run.sh's table: the median of the
runs timed in this process, its ratio to the command line, and whether the tally
is the command line's byte for byte.
"""
import statistics
import sys
import time

from dask.distributed import Client

import glyphstat.dask


def main():
    scheduler, corpus, parts, runs, cli, expected = sys.argv[1:7]
    client = Client(scheduler, timeout=60)
    client.wait_for_workers(2, timeout=60)
    times = []
    whole = None
    for run in range(int(runs) + 1):
        start = time.perf_counter()
        whole = glyphstat.dask.count_parts(corpus, parts=int(parts), client=client)
        if run > 0:
            times.append(time.perf_counter() - start)
    client.close()
    with open(expected, encoding="utf-8") as held:
        same = whole.to_json() == held.read()
    seconds = statistics.median(times)
    print(f"| glyphstat.dask.count_parts, {parts} parts, 2 local workers | {seconds:.3f} | "
          f"{seconds / float(cli):.2f} | {'yes' if same else 'NO'} |")


if __name__ == "__main__":
    main()
