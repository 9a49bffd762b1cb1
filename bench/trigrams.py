"""Counts the trigrams of a file the way a user would in a few lines of Python.

It stands for the short script someone writes instead of using glyphstat:
collections.Counter over the file's bytes zipped with themselves shifted by one
and by two, then the most common trigrams printed. bench/run.sh times it beside
glyphstat -n 3 on the same file.

    python3 bench/trigrams.py FILE
"""
import sys
from collections import Counter

with open(sys.argv[1], "rb") as file:
    text = file.read()
counts = Counter(zip(text, text[1:], text[2:]))
for gram, number in counts.most_common(20):
    print(bytes(gram).decode("latin-1"), number)
