"""Counting on a Dask cluster: the parts of one large file, or many files, each in a
task of its own, added up into exactly the Tally that glyphstat.count() gives.

    >>> from dask.distributed import Client
    >>> import glyphstat.dask
    >>> whole = glyphstat.dask.count_parts("big.txt", parts=16, client=Client(), ngrams=4)

Dask is imported only when one of these is called. The workers must see the files
at the same paths (a shared file system, or copies of their own), and have the
glyphstat module.

A task that fails, or whose worker dies, is run again by the scheduler; whichever
run's result comes back, each part or file is added once: every task returns its
own tally, and the join takes each part exactly once (and refuses a part missing or
given twice), so that nothing is counted twice.
"""

from __future__ import annotations

import os
from typing import TYPE_CHECKING

import glyphstat

if TYPE_CHECKING:
    from typing import Any, Iterable, Optional

__all__ = ["count_parts", "count_files"]


def _countpart(path: str, index: int, parts: int, options: dict) -> str:
    return glyphstat.count_part(path, index, parts, **options)


def _countfile(path: str, options: dict) -> str:
    return glyphstat.count(path, **options).to_json()


def _run(client: Any, tasks: list) -> list:
    """The results of `tasks` (function and arguments each), in order: on `client`'s
    cluster, or where it is None, on the client Dask finds (get_client) or its local
    scheduler."""
    import dask

    if client is None:
        try:
            from distributed import get_client

            client = get_client()
        except (ImportError, ValueError):
            delayed = [dask.delayed(function, pure=False)(*arguments) for function, *arguments in tasks]
            return list(dask.compute(*delayed, scheduler="threads"))
    # pure=False: a key of its own for each task of each call, so that no result of
    # an earlier call (of a file since changed) is taken for this one's.
    futures = [client.submit(function, *arguments, pure=False) for function, *arguments in tasks]
    return client.gather(futures)


def count_parts(path: Any, parts: int = 16, client: Any = None, **options: Any) -> "glyphstat.Tally":
    """Counts the regular file `path` in `parts` parts, each in a task (as
    ``glyphstat --json --part=K/N``), and joins them: the Tally of the whole file.
    `options` are glyphstat.count()'s (alphabet, encoding, ignore_case,
    fold_accents, squeeze, ngrams, skipgrams)."""
    if not isinstance(parts, int) or isinstance(parts, bool) or parts < 1:
        raise ValueError(f"parts takes a whole number from 1 on, not {parts!r}")
    where = os.path.abspath(os.fsdecode(os.fspath(path)))
    documents = _run(client, [(_countpart, where, index, parts, dict(options)) for index in range(1, parts + 1)])
    return glyphstat.join_parts(documents)


def count_files(paths: Iterable[Any], client: Any = None, **options: Any) -> "glyphstat.Tally":
    """Counts each of `paths` in a task (as glyphstat.count()) and adds the tallies
    (as glyphstat.merge()): the Tally of the corpus, each file a text of its own."""
    where = [os.path.abspath(os.fsdecode(os.fspath(path))) for path in paths]
    if not where:
        raise ValueError("count_files needs a file")
    documents = _run(client, [(_countfile, path, dict(options)) for path in where])
    return glyphstat.merge(glyphstat.loads(document) for document in documents)
