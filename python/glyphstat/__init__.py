"""Letter statistics of texts, as the glyphstat program counts them.

    >>> import glyphstat
    >>> tally = glyphstat.count("roman.txt", alphabet="de", ngrams=3)
    >>> tally.letters["e"]
    >>> print(tally.report(top=20))
    >>> tally.to_pandas("letters")

count() reads a file (on every core), bytes in memory, a text or a binary file
object, and gives a Tally: its counts as read-only mappings, the program's report,
JSON tally, statistics and other outputs, and sums with other tallies. The counting
runs without the GIL, so that other threads go on; Ctrl-C stops it.
"""

from __future__ import annotations

import os
from typing import TYPE_CHECKING

from . import _glyphstat

if TYPE_CHECKING:  # typing takes longer to import than the rest of the module
    from typing import Any, Iterable, Optional, Sequence

__all__ = ["Tally", "Table", "count", "count_part", "join_parts", "loads", "load", "merge", "alphabets", "formats", "references", "PERIODSAMPLE"]

__version__ = _glyphstat.version

#: Letters count() keeps in order with sample=PERIODSAMPLE: as many as glyphstat -s
#: keeps for the period search of the statistics.
PERIODSAMPLE: int = _glyphstat.periodsample

class Table(dict):
    """A tally's table: a dict from the printed letter (or gram) to its count, read-only.

    A dict, so that pandas and other code that takes a dict take it as one
    (pandas.DataFrame({"a": one.letters, "b": other.letters})); copy() or dict() gives
    one that can be changed.
    """

    __slots__ = ()

    def _readonly(self, *args, **kwargs):
        raise TypeError("a tally's tables are read-only: copy() gives a dict that can be changed")

    __setitem__ = __delitem__ = __ior__ = clear = pop = popitem = setdefault = update = _readonly

    def copy(self) -> dict:
        return dict(self)

    def __reduce__(self):
        return (Table, (dict(self),))

    def __repr__(self) -> str:
        return f"Table({dict.__repr__(self)})"


_TABLES = ("letters", "doubled", "initial", "ending", "pairs", "trigrams", "quadgrams")


class Tally:
    """The counts of a text, or the sum of the counts of several.

    Each table is a Table, a read-only dict from the printed letter (or gram) to
    its count, by falling count, as the JSON tally lists it:

    - ``letters``: every letter counted (spaces are in ``total["spaces"]``);
    - ``doubled``: a letter directly after itself, by the letter;
    - ``initial``, ``ending``: letters after and before a space (the text begins as
      if after one);
    - ``pairs``: every pair of letters;
    - ``trigrams``, ``quadgrams`` and ``skipgrams(gap)``: as counted with ``ngrams``
      and ``skipgrams``, spaces included (" th").

    ``total`` holds the figures the report's sections are shares of. Tallies add
    with ``+`` and ``merge()``; ``==`` compares every count.
    """

    __slots__ = ("_counts", "_tables")

    def __init__(self, counts: Optional[_glyphstat.Counts] = None) -> None:
        self._counts = counts if counts is not None else _glyphstat.Counts()
        self._tables: dict = {}

    # The tables, made from the counts on first use.

    def _table(self, name: str) -> Table:
        table = self._tables.get(name)
        if table is None:
            table = Table(self._make(name))
            self._tables[name] = table
        return table

    def _make(self, name: str) -> dict:
        counts = self._counts
        if name in ("trigrams", "quadgrams"):
            length = 3 if name == "trigrams" else 4
            return dict(counts.grams(length)) if counts.ngrams >= length else {}
        if name == "letters":
            return self._ranked((gram, value) for gram, value in counts.grams(1) if gram != " ")
        pairs = counts.grams(2)
        if name == "pairs":
            return dict((gram, value) for gram, value in pairs if " " not in gram)
        if name == "doubled":
            return self._ranked((gram[0], value) for gram, value in pairs if gram[0] == gram[1] != " ")
        if name == "initial":
            return self._ranked((gram[1], value) for gram, value in pairs if gram[0] == " " and gram[1] != " ")
        return self._ranked((gram[0], value) for gram, value in pairs if gram[1] == " " and gram[0] != " ")

    def _ranked(self, entries: Iterable[tuple]) -> dict:
        # Falling count, equal counts in the alphabet's order, as the report ranks them.
        order = self._tables.get("_order")
        if order is None:
            order = {letter: at for at, letter in enumerate(self._counts.letters())}
            self._tables["_order"] = order
        return dict(sorted(entries, key=lambda entry: (-entry[1], order.get(entry[0], len(order)))))

    @property
    def letters(self) -> Table:
        """Every letter counted, by falling count."""
        return self._table("letters")

    @property
    def doubled(self) -> Table:
        """Letters directly after themselves ("l" for "ll"), by falling count."""
        return self._table("doubled")

    @property
    def initial(self) -> Table:
        """Word-initial letters (after a space, or first in the text), by falling count."""
        return self._table("initial")

    @property
    def ending(self) -> Table:
        """Word-final letters (directly before a space), by falling count."""
        return self._table("ending")

    @property
    def pairs(self) -> Table:
        """Every ordered pair of letters, by falling count."""
        return self._table("pairs")

    @property
    def trigrams(self) -> Table:
        """Trigrams, spaces included (empty unless counted with ngrams=3 or 4)."""
        return self._table("trigrams")

    @property
    def quadgrams(self) -> Table:
        """Quadgrams, spaces included (empty unless counted with ngrams=4)."""
        return self._table("quadgrams")

    def skipgrams(self, gap: int) -> Table:
        """Skipgrams of `gap` (1 to the skipgrams counted): two letters `gap` apart."""
        if not 1 <= gap <= self._counts.skipgrams:
            raise ValueError(f"skipgrams of gaps up to {self._counts.skipgrams} were counted, not {gap}")
        return self._table(f"skipgrams{gap}") if f"skipgrams{gap}" in self._tables else self._skipped(gap)

    def _skipped(self, gap: int) -> Table:
        table = Table(self._counts.skipped(gap))
        self._tables[f"skipgrams{gap}"] = table
        return table

    @property
    def total(self) -> Table:
        """The totals, as the JSON tally's "totals" has them, and the ill-formed sequences.

        ``letters``, ``doubled``, ``initial`` and ``ending`` are the sums of those
        tables; ``digraphs`` is letters minus one (the pairs' shares are of it);
        ``spaces`` the spaces, ``spacepairs`` a space directly after a space, and
        ``illformed`` the ill-formed sequences of the input (each a non-letter).
        """
        table = self._tables.get("total")
        if table is None:
            letters = self._counts.lettertotal
            spaces = dict(self._counts.grams(1)).get(" ", 0)
            spacepairs = dict(self._counts.grams(2)).get("  ", 0)
            table = Table({
                "letters": letters,
                "doubled": sum(self.doubled.values()),
                "initial": sum(self.initial.values()),
                "ending": sum(self.ending.values()),
                "digraphs": max(letters - 1, 0),
                "spaces": spaces,
                "spacepairs": spacepairs,
                "illformed": self._counts.illformed,
            })
            self._tables["total"] = table
        return table

    @property
    def alphabet(self) -> str:
        """The alphabet counted in: "classic", a built-in one ("de"), "auto" or an alphabet file's name."""
        return self._counts.alphabet

    @property
    def reading(self) -> dict:
        """How the text was read: its encoding, ignore_case and fold_accents.

        A classic tally read from JSON does not say whether it was counted with
        ignore_case: its letters do.
        """
        counts = self._counts
        return {
            "encoding": counts.encoding,
            "ignore_case": counts.ignorecase,
            "fold_accents": counts.foldaccents,
        }

    @property
    def ngrams(self) -> int:
        """The n-grams counted: up to 2 (pairs only), 3 or 4 letters."""
        return self._counts.ngrams

    @property
    def skipgram_gaps(self) -> int:
        """The skipgrams counted: gaps 1 to this (0: none)."""
        return self._counts.skipgrams

    def report(self, top: int = 250) -> str:
        """The report, as glyphstat prints it, listing at most `top` pairs (and n-grams)."""
        return self._counts.report(top)

    def to_json(self) -> str:
        """The JSON tally, as glyphstat --json writes it (glyphstat.loads reads it)."""
        return self._counts.json()

    def stats(self, reference: Optional[str] = "en", periods: int = 20) -> dict:
        """The statistics as numbers: the figures glyphstat --format=stats prints.

        `reference` is a built-in reference (see references()) for chi-squared, or
        None. The period search, up to `periods`, reads the text's first letters in
        order: a tally counted with sample=PERIODSAMPLE has them (a sum or a JSON
        tally does not, and its "periodmeans" is empty).

        Keys: letters, distinct, classes, coincidence, entropy, nextentropy,
        periodmeans ([p - 1] the mean index of coincidence of period p), bestperiod
        (None where none stands out) and chisquared (None without a reference).
        """
        return self._counts.stats(reference or "", periods)

    def render(self, format: str, **options: Any):
        """An output of glyphstat --format (see formats()): a str, or for "klo" a dict of file name to text.

        Options, as the command line's: top=250, stats=False, periods=20,
        reference (a built-in name or a Tally), reference_name, shifts=False,
        key=False (the key of a Vigenere cipher, of the best period of the
        period search), period (the key's period, 1 to 100: key=True too),
        title, language, linear=False, columns=80; and for "html" and "svg"
        alone (another format refuses them, as the command line does): chart (one
        of letters, doubled, initial, ending, pairs, stats, drawn alone; stats
        turns the statistics on), order ("count" or "alphabet") and size
        ("800x600" or (800, 600), in CSS pixels, each side from 100 to 20000).
        """
        if isinstance(options.get("reference"), Tally):
            options["reference"] = options["reference"]._counts
        return self._counts.render(format, **options)

    def to_pandas(self, table: str = "letters", gap: int = 1):
        """A table as a pandas DataFrame: letter (or gram), count and share (of the table's sum).

        `table` is one of letters, doubled, initial, ending, pairs, trigrams,
        quadgrams or skipgrams (of `gap`). Needs pandas.
        """
        import pandas

        if table == "skipgrams":
            counts = self.skipgrams(gap)
        elif table in _TABLES:
            counts = getattr(self, table)
        else:
            raise ValueError(f"to_pandas takes one of {', '.join(_TABLES)}, skipgrams, not '{table}'")
        key = "letter" if table in ("letters", "doubled", "initial", "ending") else "gram"
        frame = pandas.DataFrame({key: list(counts.keys()), "count": pandas.array(list(counts.values()), dtype="uint64")})
        whole = sum(counts.values())
        frame["share"] = frame["count"].astype("float64") / whole if whole else 0.0
        return frame

    def __add__(self, other: "Tally") -> "Tally":
        if not isinstance(other, Tally):
            return NotImplemented
        return Tally(self._counts.added(other._counts))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Tally):
            return NotImplemented
        return self._counts == other._counts

    __hash__ = None  # type: ignore[assignment]

    def __reduce__(self):
        return (loads, (self.to_json(),))

    def __repr__(self) -> str:
        return (f"<glyphstat.Tally {self.alphabet}: {self._counts.lettertotal} letters, "
                f"n-grams up to {self.ngrams}, skipgrams up to {self.skipgram_gaps}>")


def count(source: Any = None, *, text: Optional[str] = None, alphabet: str = "classic",
          encoding: Optional[str] = None, ignore_case: bool = False, fold_accents: bool = False,
          squeeze: bool = False, ngrams: int = 2, skipgrams: int = 0, sample: int = 0) -> Tally:
    """Counts a text as glyphstat does, and gives its Tally.

    source: a path (str or os.PathLike), counted on every core as the
        command line counts a file; bytes, bytearray, memoryview or any object with
        the buffer protocol (mmap), counted in memory; or a binary file object,
        read a block at a time. Or give the text as a str: text="...".
    text: a str, counted as its UTF-8 bytes.
    alphabet: "classic" (the 52 ASCII letters, byte by byte), a built-in alphabet
        ("de", "ru", "el", ...: see alphabets()), "auto" (every letter the text
        holds), or the name of an alphabet file.
    encoding: with an alphabet, the text's encoding if not UTF-8 ("KOI8-R", "UTF-16").
    ignore_case: upper case counts as lower case (-i).
    fold_accents: a letter the alphabet lacks counts as its base letter (--fold-accents).
    squeeze: with an alphabet, a run of whitespace counts as one space (--squeeze).
    ngrams: n-grams up to 2 (pairs only), 3 or 4 letters (-n).
    skipgrams: skipgrams of gaps up to 0 (none) to 3 (-k).
    sample: the first letters to keep in order for stats()'s period search
        (PERIODSAMPLE, as glyphstat -s); 0 keeps none.

    The GIL is released while the text is counted. Raises FileNotFoundError,
    PermissionError or IsADirectoryError for a path that can't be read, OSError
    when reading fails part-way, ValueError for a wrong option, and
    KeyboardInterrupt when Ctrl-C stops the count.
    """
    how = (alphabet, encoding or "", ignore_case, fold_accents, squeeze, ngrams, skipgrams, sample)
    if text is not None:
        if source is not None:
            raise TypeError("count() takes a source or text=, not both")
        if not isinstance(text, str):
            raise TypeError(f"text= takes a str, not {type(text).__name__}")
        return Tally(_glyphstat.countbuffer(text.encode("utf-8", "surrogateescape"), *how))
    if isinstance(source, (str, os.PathLike)):
        return Tally(_glyphstat.countpath(os.fsencode(source), *how))
    if source is None:
        raise TypeError("count() needs a source: a path, bytes, a binary file object, or text=")
    try:
        view = memoryview(source)
    except TypeError:
        view = None
    if view is not None:
        with view:
            return Tally(_glyphstat.countbuffer(view, *how))
    if hasattr(source, "read"):
        return Tally(_glyphstat.countstream(source, *how))
    raise TypeError(f"count() takes a path, bytes, a binary file object or text=, not {type(source).__name__}")


def count_part(path: Any, index: int, parts: int, *, alphabet: str = "classic",
               encoding: Optional[str] = None, ignore_case: bool = False, fold_accents: bool = False,
               squeeze: bool = False, ngrams: int = 2, skipgrams: int = 0) -> str:
    """Counts part `index` (1 to `parts`) of the regular file `path`, as
    ``glyphstat --json --part=index/parts`` does, and gives its part tally: the
    JSON document the program writes, which join_parts() takes. The options are
    count()'s. The GIL is released while it is counted.
    """
    how = (alphabet, encoding or "", ignore_case, fold_accents, squeeze, ngrams, skipgrams)
    return _glyphstat.countpart(os.fsencode(path), index, parts, *how)


def join_parts(documents: Iterable[Any]) -> Tally:
    """The Tally of a whole file from the part tallies of all of its parts (as
    count_part() gives them, str or bytes), each once, in any order: exactly what
    count() of the file gives. Raises ValueError where a part is missing or given
    twice, or the parts are of another file or reading.
    """
    texts = [document.decode("utf-8") if isinstance(document, (bytes, bytearray)) else document
             for document in documents]
    return Tally(_glyphstat.joinparts(texts))


def loads(document: Any) -> Tally:
    """The Tally of a JSON tally (str or bytes), as glyphstat --json writes it.

    Raises ValueError, with what is wrong, for a document --merge would refuse.
    """
    if isinstance(document, str):
        document = document.encode("utf-8", "surrogateescape")
    return Tally(_glyphstat.loads(document))


def load(path: Any) -> Tally:
    """The Tally of the JSON tally in the file `path` (str, bytes or os.PathLike)."""
    return Tally(_glyphstat.load(os.fsencode(path)))


def merge(tallies: Iterable[Tally], weights: Optional[Sequence[int]] = None) -> Tally:
    """The sum of `tallies`, as glyphstat --merge adds them, with the same checks.

    Tallies of the same alphabet and reading add, and the sum holds the n-grams all
    of them hold. `weights` (whole numbers, one a tally) counts a tally as given
    that many times. Raises ValueError naming the tally that can't be added, or
    whose counts would pass 2^64 - 1.
    """
    tallies = list(tallies)
    for at, tally in enumerate(tallies):
        if not isinstance(tally, Tally):
            raise TypeError(f"tallies[{at}] is a {type(tally).__name__}, not a Tally")
    if weights is not None:
        weights = list(weights)
        for at, weight in enumerate(weights):
            if isinstance(weight, bool) or not isinstance(weight, int) or weight < 0 or weight >= 1 << 64:
                raise ValueError(f"weights[{at}]: a weight is a whole number from 0 to 2^64 - 1, not {weight!r}")
    return Tally(_glyphstat.merge([tally._counts for tally in tallies], weights))


def alphabets() -> list:
    """The built-in alphabets: (name, language, letter classes), as glyphstat --alphabet=help lists them."""
    return _glyphstat.alphabets()


def formats() -> list:
    """The names render() takes, as --format does."""
    return _glyphstat.formats()


def references() -> list:
    """The built-in references stats() and render() take."""
    return _glyphstat.references()
