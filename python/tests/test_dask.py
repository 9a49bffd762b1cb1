"""glyphstat.dask on a cluster of its own: a dask-scheduler and two dask-worker
processes (Debian's python3-distributed) on the loopback address, counting files
and the parts of one file, with one worker killed in the middle of a run; the
result is the command line's tally, byte for byte. Skipped where
python3-distributed is missing (scripts/test.sh installs it)."""

import os
import random
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

from conftest import program

distributed = pytest.importorskip("distributed")

import glyphstat  # noqa: E402
import glyphstat.dask  # noqa: E402


def freeport():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def command(name):
    # The console script beside the interpreter, or the module it runs.
    found = os.path.join(os.path.dirname(sys.executable), name)
    if os.path.exists(found):
        return [found]
    return [sys.executable, "-m", "distributed.cli." + name.replace("-", "_")]


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    """The scheduler's address and the two workers' processes; every process is
    stopped by its own PID at the end."""
    work = tmp_path_factory.mktemp("dask")
    port = freeport()
    address = f"tcp://127.0.0.1:{port}"
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), DASK_DISTRIBUTED__WORKER__DAEMON="False")
    started = []

    def start(args):
        log = open(work / f"{len(started)}.log", "wb")
        process = subprocess.Popen(args, cwd=work, env=environment, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
        started.append(process)
        return process

    start(command("dask-scheduler") + ["--host", "127.0.0.1", "--port", str(port), "--no-dashboard"])
    workers = [start(command("dask-worker") + [address, "--host", "127.0.0.1", "--nworkers", "1", "--nthreads", "2",
                                              "--no-dashboard", "--no-nanny", "--local-directory", str(work)])
               for _ in range(2)]
    client = None
    try:
        client = distributed.Client(address, timeout=30)
        client.wait_for_workers(2, timeout=60)
        yield client, workers
    finally:
        if client is not None:
            client.close()
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
        for process in started:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    here = tmp_path_factory.mktemp("corpus")
    chooser = random.Random(3)
    words = ["the", "quick", "Grüße", "straße", "Ωμέγα", "мир", "fox\r\n", "über", "a"]
    big = here / "big.txt"
    big.write_text(" ".join(chooser.choice(words) for _ in range(3_000_000)), encoding="utf-8")
    files = []
    for index in range(6):
        path = here / f"file {index}.txt"
        path.write_text(" ".join(chooser.choice(words) for _ in range(2000)), encoding="utf-8")
        files.append(path)
    return big, files


OPTIONS = {"alphabet": "auto", "ngrams": 4, "skipgrams": 3}
FLAGS = ["-a", "auto", "-n", "4", "-k", "3"]


def test_parts_and_files_on_two_workers(cluster, corpus):
    client, _ = cluster
    big, files = corpus
    whole = glyphstat.dask.count_parts(big, parts=16, client=client, **OPTIONS)
    assert whole.to_json() == program("--json", *FLAGS, big)
    added = glyphstat.dask.count_files(files, client=client, **OPTIONS)
    tallies = []
    for path in files:
        tallies.append(path.with_suffix(".json"))
        program("--json", *FLAGS, path, tallies[-1])
    assert added.to_json() == program("--merge", "--json", *tallies)


def test_a_worker_killed_in_the_middle_counts_nothing_twice(cluster, corpus):
    client, workers = cluster
    big, _ = corpus
    expected = program("--json", *FLAGS, big)
    result = {}

    def run():
        try:
            result["tally"] = glyphstat.dask.count_parts(big, parts=48, client=client, **OPTIONS)
        except Exception as failed:  # reported below
            result["error"] = failed

    counting = threading.Thread(target=run)
    counting.start()
    # Once the first worker is counting a part, it is killed: its parts are counted
    # again on the other.
    victim = workers[0]
    address = next(worker for worker, pid in client.run(os.getpid).items() if pid == victim.pid)
    deadline = time.monotonic() + 60
    while not client.processing(workers=[address]).get(address) and time.monotonic() < deadline:
        time.sleep(0.005)
    assert client.processing(workers=[address]).get(address), "the first worker never took a part"
    os.kill(victim.pid, signal.SIGKILL)
    victim.wait()
    counting.join(timeout=300)
    assert not counting.is_alive()
    assert "error" not in result, result.get("error")
    assert result["tally"].to_json() == expected
    assert victim.poll() is not None and workers[1].poll() is None


def test_the_recipe_of_the_parts_document_runs(cluster, corpus, tmp_path):
    """docs/parts.md's Dask block as it stands, but for the scheduler's address: it
    prints the whole text's report."""
    from conftest import SOURCE, pythonblocks

    client, _ = cluster
    big, _ = corpus
    blocks = pythonblocks(SOURCE / "docs" / "parts.md")
    assert len(blocks) == 1 and '"tcp://scheduler:8786"' in blocks[0], "docs/parts.md should hold one Dask block"
    (tmp_path / "big.txt").symlink_to(big)
    ran = subprocess.run([sys.executable, "-c", blocks[0].replace("tcp://scheduler:8786", client.scheduler.address)],
                         cwd=tmp_path, capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout == program("-n", "4", "-k", "3", big) + "\n"
