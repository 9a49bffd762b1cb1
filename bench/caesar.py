#!/usr/bin/python3
"""How often the right shift of a Caesar cipher comes first, by the length of the
text: glyphstat --shifts against bsdgames' caesar (a log-likelihood score of its
own), on the same passages of the benchmark's English-like corpus, each enciphered
with a random shift. A passage is right for glyphstat if its first shift decodes
the text's letters, and for caesar if what it prints is the text.

  /usr/bin/python3 bench/caesar.py GLYPHSTAT CORPUS [PASSAGES]
caesar comes with Debian's bsdgames (apt-get install bsdgames); without it only
glyphstat's column is printed."""

import os
import random
import shutil
import subprocess
import sys

GLYPHSTAT, CORPUS = sys.argv[1], sys.argv[2]
PASSAGES = int(sys.argv[3]) if len(sys.argv) > 3 else 100
LENGTHS = [10, 12, 15, 20, 25, 30, 40]
CAESAR = shutil.which("caesar") or ("/usr/games/caesar" if os.path.exists("/usr/games/caesar") else None)


def shifted(text, shift):
    out = []
    for c in text:
        if "a" <= c <= "z":
            out.append(chr((ord(c) - 97 + shift) % 26 + 97))
        elif "A" <= c <= "Z":
            out.append(chr((ord(c) - 65 + shift) % 26 + 65))
        else:
            out.append(c)
    return "".join(out)


def passage(words, start, letters):
    """Words from `start` on, up to `letters` letters in all."""
    taken, count = [], 0
    for word in words[start:]:
        word = "".join(c for c in word if c.isascii() and c.isalpha())
        if not word:
            continue
        if count + len(word) > letters:
            word = word[: letters - count]
        taken.append(word)
        count += len(word)
        if count == letters:
            break
    return " ".join(taken)


def glyphstat_right(plain, cipher):
    made = subprocess.run([GLYPHSTAT, "-s", "--shifts", "--periods=0", "-"], input=cipher.encode(),
                          capture_output=True, check=True)
    lines = made.stdout.decode().splitlines()
    first = lines[lines.index(next(l for l in lines if l.startswith("Shifts by"))) + 1].split()
    letters = "".join(c for c in plain if c.isalpha()).lower()
    return first[-1] == letters[: len(first[-1])]


def caesar_right(plain, cipher):
    made = subprocess.run([CAESAR], input=(cipher + "\n").encode(), capture_output=True, check=True)
    return made.stdout.decode().strip() == plain


with open(CORPUS, encoding="utf-8", errors="replace") as text:
    words = text.read(4 << 20).split()
chance = random.Random(1)
print(f"right shift first, of {PASSAGES} passages" + ("" if CAESAR else " (caesar not installed)"))
print("| letters | glyphstat --shifts |" + (" bsdgames caesar |" if CAESAR else ""))
print("|---|---|" + ("---|" if CAESAR else ""))
for letters in LENGTHS:
    ours = theirs = 0
    for _ in range(PASSAGES):
        plain = passage(words, chance.randrange(len(words) - 100), letters)
        cipher = shifted(plain, chance.randrange(1, 26))
        ours += glyphstat_right(plain, cipher)
        if CAESAR:
            theirs += caesar_right(plain, cipher)
    print(f"| {letters} | {ours} |" + (f" {theirs} |" if CAESAR else ""))
