"""glyphstat from Python gives what the program gives, from every kind of source,
fails as the program fails, and counts without holding the GIL."""

import io
import json
import mmap
import os
import pickle
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

import glyphstat
from conftest import GOLDEN, SOURCE, failure, program, pythonblocks


# The golden texts with the options of their reports, as count() takes them.
def goldencases():
    cases = []
    for text in sorted(GOLDEN.glob("*.txt")):
        cases.append((text, {}, []))
    for args in sorted((GOLDEN / "alphabets").glob("*.args")):
        given = args.read_text().split()
        options, at = {}, 0
        while at < len(given):
            arg = given[at]
            if arg in ("-a", "-n", "-k", "-t"):
                key = {"-a": "alphabet", "-n": "ngrams", "-k": "skipgrams", "-t": "top"}[arg]
                options[key] = given[at + 1] if key == "alphabet" else int(given[at + 1])
                at += 2
                continue
            if arg == "-i":
                options["ignore_case"] = True
            elif arg.startswith("--alphabet="):
                options["alphabet"] = arg.split("=", 1)[1]
            elif arg.startswith("--top="):
                options["top"] = int(arg.split("=", 1)[1])
            else:
                raise AssertionError(f"{args.name}: no option for {arg}")
            at += 1
        cases.append((args.with_suffix(".txt"), options, given))
    return cases


def programargs(options):
    args = []
    if "alphabet" in options:
        args += ["-a", options["alphabet"]]
    if options.get("ignore_case"):
        args.append("-i")
    for key, flag in (("ngrams", "-n"), ("skipgrams", "-k")):
        if key in options:
            args += [flag, str(options[key])]
    return args


GOLDENCASES = goldencases()


@pytest.mark.parametrize("text,options,given", GOLDENCASES, ids=[case[0].stem for case in GOLDENCASES])
def test_golden_texts_count_as_the_program_counts_them(text, options, given, monkeypatch):
    # Alphabet files are named as the program was given them, from the text's directory.
    monkeypatch.chdir(text.parent)
    top = options.pop("top", 250)
    counted = glyphstat.count(text.name, **options)
    assert counted.report(top) == text.with_suffix(".report").read_text(encoding="utf-8")
    # With n-grams too, in every alphabet: the JSON tally is the program's, and the
    # mappings hold its lists.
    options = {**options, "ngrams": 4, "skipgrams": 3}
    counted = glyphstat.count(text.name, **options)
    document = program(*programargs(options), "--json", text.name, cwd=text.parent)
    assert counted.to_json() == document
    expected = json.loads(document)
    for table, key in (("letters", "letter"), ("doubled", "letter"), ("initial", "letter"), ("ending", "letter"),
                       ("pairs", "pair")):
        listed = expected[{"pairs": "digraphs"}.get(table, table)]
        assert list(getattr(counted, table).items()) == [(entry[key], entry["count"]) for entry in listed], table
    for table in ("trigrams", "quadgrams"):
        assert dict(getattr(counted, table)) == {entry["gram"]: entry["count"] for entry in expected[table]}, table
    for gap in (1, 2, 3):
        assert dict(counted.skipgrams(gap)) == {e["gram"]: e["count"] for e in expected[f"skipgrams{gap}"]}
    assert {key: counted.total[key] for key in expected["totals"]} == expected["totals"]
    assert counted.total["illformed"] == expected.get("illformed", 0)
    assert counted.alphabet == expected.get("alphabet", {"name": "classic"})["name"]
    assert glyphstat.loads(document) == glyphstat.loads(counted.to_json())


def test_every_source_gives_the_same_tally(tmp_path, sample):
    # Long enough for several of the stream's blocks and for chunks on every core,
    # with a UTF-8 letter across many block edges.
    text = ("Grüße aus Köln, straße und Fluß. " * 200000).encode()
    path = tmp_path / "long.txt"
    path.write_bytes(text)
    options = {"alphabet": "de", "ngrams": 3, "skipgrams": 1}
    expected = glyphstat.load(write(tmp_path / "long.json", program("-a", "de", "-n", "3", "-k", "1", "--json", path)))

    class readonly:  # a file object with read() alone, giving short reads
        def __init__(self, data):
            self.data, self.at = data, 0

        def read(self, size=-1):
            size = min(size, 4093) if size > 0 else len(self.data)
            block = self.data[self.at:self.at + size]
            self.at += len(block)
            return block

    with open(path, "rb") as opened, open(path, "rb", buffering=0) as raw, open(path, "rb") as mapped:
        sources = {
            "str path": str(path),
            "pathlib path": path,
            "bytes": text,
            "bytearray": bytearray(text),
            "memoryview": memoryview(text),
            "mmap": mmap.mmap(mapped.fileno(), 0, access=mmap.ACCESS_READ),
            "buffered file": opened,
            "raw file": raw,
            "BytesIO": io.BytesIO(text),
            "object with read()": readonly(text),
        }
        for name, source in sources.items():
            assert glyphstat.count(source, **options) == expected, name
        assert glyphstat.count(text=text.decode(), **options) == expected
    # A file object is read from where it stands.
    with open(sample, "rb") as opened:
        opened.read(100)
        assert glyphstat.count(opened) == glyphstat.count(sample.read_bytes()[100:])


def write(path, text):
    path.write_text(text, encoding="utf-8")
    return path


def test_outputs_are_the_programs(tmp_path, sample):
    counted = glyphstat.count(sample, ngrams=4, skipgrams=3, sample=glyphstat.PERIODSAMPLE)
    # The program names the pictures and the oxeylyzer document's language after the file.
    named = {"html": {"title": str(sample)}, "svg": {"title": str(sample)}, "oxeylyzer": {"language": "sample"}}
    for name in glyphstat.formats():
        if name == "klo":
            continue
        assert counted.render(name, **named.get(name, {})) == program("-n", "4", "-k", "3", "-f", name, sample), name
    assert counted.render("svg", stats=True, reference="en", periods=5, title=str(sample)) == \
        program("-n", "4", "-k", "3", "-f", "svg", "-s", "-r", "en", "--periods=5", sample)
    assert counted.render("report", top=3, stats=True) == program("-n", "4", "-k", "3", "-t", "3", "-s", sample)
    program("-n", "4", "-k", "3", "-f", "klo", sample, tmp_path / "klo")
    assert counted.render("klo") == {file.name: file.read_text() for file in (tmp_path / "klo").iterdir()}
    # The statistics as numbers, with the period search of the letters kept in order.
    vigenere = glyphstat.count(SOURCE / "sample" / "vigenere.txt", ignore_case=True, sample=glyphstat.PERIODSAMPLE)
    figures = vigenere.stats()
    printed = program("-i", "-f", "stats", "-r", "en", SOURCE / "sample" / "vigenere.txt")
    assert f"Index of coincidence = {figures['coincidence']:.6f}" in printed
    assert len(figures["periodmeans"]) == 20 and figures["bestperiod"] is not None
    assert figures["chisquared"] is not None and glyphstat.count(sample).stats(reference=None)["chisquared"] is None
    # Without the sample, as for a tally read from JSON, there is no period search.
    assert glyphstat.loads(vigenere.to_json()).stats()["periodmeans"] == []


# Pictures as render() draws them, and the same as the command line's options.
PICTURES = [
    ({"chart": "letters"}, ["--chart=letters"]),
    ({"chart": "doubled", "order": "alphabet"}, ["--chart=doubled", "--order=alphabet"]),
    ({"chart": "initial", "size": "300x200"}, ["--chart=initial", "--size=300x200"]),
    ({"chart": "ending", "size": (20000, 100)}, ["--chart=ending", "--size=20000x100"]),
    ({"size": "000000640x0480"}, ["--size=000000640x0480"]),
    ({"chart": "pairs", "linear": True}, ["--chart=pairs", "--linear"]),
    ({"chart": "pairs", "reference": "en"}, ["--chart=pairs", "-r", "en"]),
    ({"chart": "stats", "periods": 5}, ["--chart=stats", "--periods=5"]),
    ({"chart": "letters", "reference": "en", "order": "alphabet"}, ["--chart=letters", "-r", "en", "--order=alphabet"]),
    ({"order": "count", "size": "1200x900", "stats": True}, ["--order=count", "--size=1200x900", "-s"]),
    ({"chart": None, "order": None, "size": None}, []),
]


@pytest.mark.parametrize("name", ["svg", "html"])
@pytest.mark.parametrize("options,args", PICTURES, ids=[" ".join(args) or "defaults" for _, args in PICTURES])
@pytest.mark.parametrize("text,alphabet", [("sample/sample.txt", "classic"), ("tests/golden/alphabets/german.txt", "de")])
def test_pictures_are_the_programs(text, alphabet, name, options, args):
    path = SOURCE / text
    counted = glyphstat.count(path, alphabet=alphabet, sample=glyphstat.PERIODSAMPLE)
    assert counted.render(name, title=str(path), **options) == program(f"--format={name}", "-a", alphabet, *args, path)


def test_keys_are_the_programs():
    vigenere = SOURCE / "sample" / "vigenere.txt"
    counted = glyphstat.count(vigenere, ignore_case=True, sample=glyphstat.PERIODSAMPLE)
    cases = [
        ("report", {"key": True}, ["--key"]),
        ("stats", {"period": 3}, ["--period=3"]),
        ("json", {"key": True, "periods": 10, "period": None}, ["--key", "--periods=10"]),
        ("svg", {"key": True, "period": 5, "title": str(vigenere)}, ["--key", "--period=5"]),
    ]
    for name, options, args in cases:
        assert counted.render(name, **options) == program("-i", f"--format={name}", *args, vigenere), (name, options)
    # A tally read back keeps no letters in order, and says so.
    assert "No key: a tally keeps no letter order." in glyphstat.loads(counted.to_json()).render("stats", key=True)
    for options, args in (({"period": 0}, ["--period=0"]), ({"period": 101}, ["--period=101"]),
                          ({"key": True, "periods": 0}, ["--key", "--periods=0"])):
        with pytest.raises(ValueError) as raised:
            counted.render("report", **options)
        assert str(raised.value) == failure("-i", *args, vigenere).replace("--", "").replace("'", ""), options


def test_pictures_options_are_refused_as_the_program_refuses_them(sample):
    counted = glyphstat.count(sample)
    cases = [
        (("svg",), {"chart": "all"}, ["-f", "svg", "--chart=all"]),
        (("svg",), {"chart": "Letters"}, ["-f", "svg", "--chart=Letters"]),
        (("html",), {"order": "rank"}, ["-f", "html", "--order=rank"]),
        (("svg",), {"size": "99x600"}, ["-f", "svg", "--size=99x600"]),
        (("svg",), {"size": "800x20001"}, ["-f", "svg", "--size=800x20001"]),
        (("svg",), {"size": "800X600"}, ["-f", "svg", "--size=800X600"]),
        (("svg",), {"size": "+800x600"}, ["-f", "svg", "--size=+800x600"]),
        (("svg",), {"size": (800, 50)}, ["-f", "svg", "--size=800x50"]),
        (("report",), {"chart": "letters"}, ["--chart=letters"]),
        (("tsv",), {"order": "alphabet"}, ["-f", "tsv", "--order=alphabet"]),
        (("json",), {"size": (800, 600)}, ["-f", "json", "--size=800x600"]),
        (("bars",), {"linear": True}, ["-f", "bars", "--linear"]),
        (("tsv",), {"stats": True}, ["-f", "tsv", "--stats"]),
        (("bars",), {"stats": True}, ["-f", "bars", "--stats"]),
        (("tsv",), {"key": True}, ["-f", "tsv", "--key"]),
        (("tsv",), {"period": 3}, ["-f", "tsv", "--period=3"]),
        (("oxeylyzer",), {"shifts": True}, ["-f", "oxeylyzer", "--shifts"]),
        (("tsv",), {"reference": "en"}, ["-f", "tsv", "-r", "en"]),
    ]
    for args, options, given in cases:
        with pytest.raises(ValueError) as raised:
            counted.render(*args, **options)
        assert str(raised.value) == failure(*given, sample).replace("--", ""), (args, options)
    for size in ((800, 600, 1), (800.0, 600), 800):
        with pytest.raises(TypeError, match=r"size takes \"WIDTHxHEIGHT\" or a \(width, height\) pair"):
            counted.render("svg", size=size)
    # linear=False asks nothing of another format.
    assert counted.render("report", linear=False) == counted.report()


def test_merges_add_as_the_program_adds(tmp_path, sample):
    parts = [SOURCE / "sample" / name for name in ("sample.txt", "caesar.txt", "vigenere.txt")]
    tallies = [glyphstat.count(part, ngrams=3) for part in parts]
    files = [write(tmp_path / f"{at}.json", tally.to_json()) for at, tally in enumerate(tallies)]
    merged = glyphstat.merge(tallies)
    assert merged.to_json() == program("--merge", "--json", *files)
    assert merged == tallies[0] + tallies[1] + tallies[2]
    # A weight counts a tally as given that many times; 0 leaves it out.
    assert glyphstat.merge(tallies, weights=[5, 0, 2]) == glyphstat.merge([tallies[0]] * 5 + [tallies[2]] * 2)
    assert glyphstat.load(files[0]) == tallies[0]
    assert pickle.loads(pickle.dumps(merged)) == merged
    # The sum holds the n-grams all hold, as --merge's does.
    assert (glyphstat.count(sample) + tallies[0]).ngrams == 2


def test_errors_say_what_the_program_says(tmp_path, sample):
    german = glyphstat.count(text="Grüße", alphabet="de")
    (tmp_path / "bad.json").write_text('{"format": "glyphstat-tally", "version": 9}')
    cases = [
        (FileNotFoundError, lambda: glyphstat.count(tmp_path / "missing.txt"), f"{tmp_path / 'missing.txt'} not found"),
        (IsADirectoryError, lambda: glyphstat.count(tmp_path), f"{tmp_path} not found"),
        (FileNotFoundError, lambda: glyphstat.load(tmp_path / "missing.json"), f"{tmp_path / 'missing.json'} not found"),
        (FileNotFoundError, lambda: glyphstat.count_part(tmp_path / "missing.txt", 1, 2),
         f"{tmp_path / 'missing.txt'} not found"),
        (IsADirectoryError, lambda: glyphstat.count_part(tmp_path, 1, 2), f"{tmp_path} not found"),
        (ValueError, lambda: glyphstat.count(sample, alphabet="xx"), failure("-a", "xx", sample)),
        (ValueError, lambda: glyphstat.count(sample, alphabet="de", encoding="nope"),
         failure("-a", "de", "--encoding=nope", sample)),
        (ValueError, lambda: glyphstat.count(sample, ngrams=5), "n-grams are counted up to 2, 3 or 4 symbols, "
                                                                "skipgrams of gaps up to 0 to 3"),
        (ValueError, lambda: glyphstat.count(sample, encoding="KOI8-R"),
         "encoding reads text in an alphabet: give alphabet too, one of those glyphstat.alphabets() lists"),
        (ValueError, lambda: glyphstat.count(sample, squeeze=True), failure("--squeeze", sample)),
        (ValueError, lambda: glyphstat.loads("[]"), failure("--merge", write(tmp_path / "list.json", "[]")).split(": ", 1)[1]),
        (ValueError, lambda: glyphstat.load(tmp_path / "bad.json"), failure("--merge", tmp_path / "bad.json")),
        (ValueError, lambda: glyphstat.merge([glyphstat.count(sample), german]),
         "tallies[1]: can't be added to the tallies before it: it was counted in the alphabet \"de\", the tallies "
         "before it in \"classic\""),
        (ValueError, lambda: glyphstat.count(sample) + german, "can't be added to the tallies before it: it was "
                                                               "counted in the alphabet \"de\", the tallies before it in \"classic\""),
        (ValueError, lambda: glyphstat.merge([german], weights=[2**63]),
         failure("--merge", "--weights=" + str(2**63), write(tmp_path / "german.json", german.to_json()))
         .replace(str(tmp_path / "german.json"), "tallies[0]")),
        (ValueError, lambda: glyphstat.merge([german, german], weights=[0, 0]),
         failure("--merge", "--weights=0,0", tmp_path / "german.json", tmp_path / "german.json").replace("--", "")),
        (ValueError, lambda: glyphstat.merge([german], weights=[1, 1]),
         failure("--merge", "--weights=1,1", tmp_path / "german.json").replace("--", "")),
        # A tally of weight 0 is checked as the others are.
        (ValueError, lambda: glyphstat.merge([glyphstat.count(sample), german], weights=[1, 0]),
         "tallies[1]: can't be added to the tallies before it: it was counted in the alphabet \"de\", the tallies "
         "before it in \"classic\""),
        (ValueError, lambda: glyphstat.merge([]), "merge needs a tally"),
        (ValueError, lambda: german.report(top=-1), "top takes a whole number from 0 to 3600, not -1"),
        (ValueError, lambda: german.render("nope"), "format takes one of " + ", ".join(glyphstat.formats()) +
                                                    ", not 'nope'"),
        (ValueError, lambda: german.render("quadgrams"), "quadgrams needs a tally counted with ngrams=4"),
        (ValueError, lambda: german.skipgrams(1), "skipgrams of gaps up to 0 were counted, not 1"),
        (TypeError, lambda: glyphstat.count(io.StringIO("text")), "the file object gives text, not bytes: open the "
                                                                  "file in binary mode ('rb')"),
        (TypeError, lambda: glyphstat.count(42), "count() takes a path, bytes, a binary file object or text=, not int"),
    ]
    for kind, call, message in cases:
        with pytest.raises(kind) as raised:
            call()
        assert str(raised.value) == message


def test_running_out_of_memory_is_a_memory_error():
    # Under a limit on the address space a little above what the interpreter holds,
    # the quadgrams and skipgrams of a million random CJK letters do not fit, on
    # whichever thread the memory runs out.
    check = ("import random, resource, glyphstat\n"
             "rng = random.Random(1)\n"
             "text = ''.join(chr(0x4E00 + rng.randrange(3000)) for _ in range(1_000_000)).encode()\n"
             "size = next(int(l.split()[1]) * 1024 for l in open('/proc/self/status') if l.startswith('VmSize:'))\n"
             "resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20),) * 2)\n"
             "try:\n    glyphstat.count(text, alphabet='auto', ngrams=4, skipgrams=3)\n"
             "except MemoryError as e:\n    print(e)\n")
    ran = subprocess.run([sys.executable, "-c", check], capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert ran.stdout == "out of memory\n", ran.stderr


def test_an_unreadable_file_is_a_permission_error(tmp_path):
    locked = tmp_path / "locked.txt"
    locked.write_text("text")
    locked.chmod(0)
    check = ("import glyphstat, sys\n"
             "try:\n    glyphstat.count(sys.argv[1])\n"
             "except PermissionError as e:\n    print(e)\n")
    # Root reads any file: the check runs as nobody there, with a copy of the module
    # where nobody can read it (the build may be in a directory only root can enter).
    user = {"user": 65534} if os.geteuid() == 0 else {}
    path = os.pathsep.join(sys.path)
    shared = None
    if user:
        tmp_path.chmod(0o755)
        shared = Path(tempfile.mkdtemp())
        shared.chmod(0o755)
        shutil.copytree(Path(glyphstat.__file__).parent, shared / "glyphstat")
        path = str(shared)
    try:
        ran = subprocess.run([sys.executable, "-c", check, str(locked)], capture_output=True, text=True,
                             env={**os.environ, "PYTHONPATH": path}, **user)
    finally:
        if shared is not None:
            shutil.rmtree(shared)
    assert ran.stdout == f"{locked} not found\n", ran.stderr


def test_threads_count_at_once_and_others_run_meanwhile(sample):
    texts = [sample.read_bytes() * 50, (SOURCE / "sample" / "caesar.txt").read_bytes() * 50]
    expected = [glyphstat.count(text, ngrams=4) for text in texts]
    got = {}

    def counter(at):
        got[at] = [glyphstat.count(texts[at % 2], ngrams=4) for _ in range(5)]

    workers = [threading.Thread(target=counter, args=(at,)) for at in range(6)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for at in range(6):
        assert got[at] == [expected[at % 2]] * 5
    # A Python thread runs while a long count holds no GIL.
    ticks = []
    running = threading.Event()

    def ticker():
        running.set()
        while len(ticks) < 10000 and not stopped.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    stopped = threading.Event()
    thread = threading.Thread(target=ticker)
    thread.start()
    running.wait()
    big = os.urandom(1 << 20) * 48
    start = time.monotonic()
    glyphstat.count(big, alphabet="auto", ngrams=4)
    end = time.monotonic()
    stopped.set()
    thread.join()
    assert any(start < tick < end for tick in ticks), f"no tick in a count of {end - start:.3f} s"


class endless:
    """A binary file object that never ends."""

    def read(self, size=-1):
        return b"the endless text " * 4096


@pytest.mark.parametrize("alphabet", ["classic", "de"])
@pytest.mark.parametrize("source", ["/dev/zero", "endless"])
def test_ctrl_c_stops_a_count(source, alphabet):
    if source == "/dev/zero" and not os.path.exists(source):
        pytest.skip("no /dev/zero")

    def interrupt(number, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            glyphstat.count(endless() if source == "endless" else source, alphabet=alphabet)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert time.monotonic() - start < 5


def test_to_pandas_gives_the_tables(sample):
    pandas = pytest.importorskip("pandas")
    counted = glyphstat.count(sample, ngrams=3)
    letters = counted.to_pandas("letters")
    assert list(letters.columns) == ["letter", "count", "share"]
    assert dict(zip(letters["letter"], letters["count"])) == dict(counted.letters)
    assert letters["share"].sum() == pytest.approx(1.0)
    trigrams = counted.to_pandas("trigrams")
    assert list(trigrams.columns) == ["gram", "count", "share"] and len(trigrams) == len(counted.trigrams)
    assert counted.to_pandas("doubled")["count"].sum() == counted.total["doubled"]
    assert glyphstat.count(b"").to_pandas("letters").empty
    with pytest.raises(ValueError, match="to_pandas takes one of"):
        counted.to_pandas("nope")
    assert isinstance(pandas.Series(counted.letters), pandas.Series)


def test_importing_leaves_pandas_unloaded():
    ran = subprocess.run([sys.executable, "-c", "import sys, glyphstat; print('pandas' in sys.modules)"],
                         capture_output=True, text=True, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert ran.stdout == "False\n", ran.stderr


@pytest.mark.parametrize("document", ["README.md", "docs/python.md"])
def test_the_documents_examples_run(document, tmp_path):
    pytest.importorskip("pandas")
    pytest.importorskip("matplotlib")
    blocks = pythonblocks(SOURCE / document)
    assert blocks, f"{document} has no python block"
    # As from the top of the repository, as the documents say, but writing what they
    # make elsewhere; the pictures are drawn where there is no display.
    work = tmp_path / "top"
    work.mkdir()
    for name in ("sample", "tests"):
        (work / name).symlink_to(SOURCE / name)
    for block in blocks:
        ran = subprocess.run([sys.executable, "-c", block], cwd=work, capture_output=True, text=True,
                             env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path), "MPLBACKEND": "Agg",
                                  "MPLCONFIGDIR": str(tmp_path / "matplotlib")})
        assert ran.returncode == 0, f"{document}:\n{block}\n{ran.stderr}"
    # A picture saved is a PNG.
    for picture in work.glob("*.png"):
        assert picture.read_bytes().startswith(b"\x89PNG"), picture.name
