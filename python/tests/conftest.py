"""What the module's tests share: the program they are held to, and the source tree.

CTest runs them with GLYPHSTAT_BINARY (the glyphstat program), GLYPHSTAT_SOURCE (the
source tree) and the built module on PYTHONPATH; by hand, after a build:

    GLYPHSTAT_BINARY=build/default/glyphstat PYTHONPATH=build/default/python \\
        /usr/bin/python3 -m pytest python/tests
"""

import os
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("GLYPHSTAT_SOURCE", Path(__file__).resolve().parents[2]))
BINARY = Path(os.environ.get("GLYPHSTAT_BINARY", SOURCE / "build" / "default" / "glyphstat")).resolve()
GOLDEN = SOURCE / "tests" / "golden"


def program(*args, cwd=None):
    """What the glyphstat program writes to standard output for `args`; fails on a non-zero status."""
    ran = subprocess.run([str(BINARY), *map(str, args)], cwd=cwd, capture_output=True)
    assert ran.returncode == 0, f"glyphstat {' '.join(map(str, args))}: {ran.returncode} {ran.stderr!r}"
    return ran.stdout.decode("utf-8")


def failure(*args, cwd=None):
    """The message of a run of the program that fails, without "glyphstat: " and the
    pointer to --help that follows a wrong command line."""
    ran = subprocess.run([str(BINARY), *map(str, args)], cwd=cwd, capture_output=True)
    assert ran.returncode != 0, f"glyphstat {' '.join(map(str, args))} did not fail"
    return ran.stderr.decode("utf-8").splitlines()[0].removeprefix("glyphstat: ").removesuffix(" (see glyphstat --help)")


def pythonblocks(document):
    """The ```python blocks of a Markdown document."""
    blocks, block = [], None
    for line in document.read_text(encoding="utf-8").splitlines():
        if block is None and line == "```python":
            block = []
        elif block is not None and line == "```":
            blocks.append("\n".join(block) + "\n")
            block = None
        elif block is not None:
            block.append(line)
    return blocks


@pytest.fixture(scope="session")
def sample():
    return SOURCE / "sample" / "sample.txt"
