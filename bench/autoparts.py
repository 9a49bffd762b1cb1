"""Writes the parts of a corpus whose letters differ from part to part.

Each part is random words of one to three CJK letters separated by spaces, drawn
from SHARED letters that every part has and OWN letters that only it has (part i's
are the OWN letters after the shared ones and after those of parts 0 to i - 1). Counted
with -a auto, each part's tally brings letters the others lack, as the parts of a
corpus of many documents do. bench/scale.sh merges their tallies, and reads the
tally of one large part.

    python3 bench/autoparts.py PARTS SHARED OWN BYTES DIRECTORY

writes DIRECTORY/0000.txt and on, each of about BYTES bytes of UTF-8, the same
every time.
"""
import random
import sys

parts, shared, own, size, directory = (int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]),
                                       sys.argv[5])
first = 0x4E00  # CJK Unified Ideographs: 20,992 letters from here on
if shared + parts * own > 20992:
    sys.exit("autoparts.py: more letters than the block holds")
common = [chr(first + i) for i in range(shared)]
for part in range(parts):
    pick = random.Random(part)
    letters = common + [chr(first + shared + part * own + i) for i in range(own)]
    words, written = [], 0
    while written < size:
        word = "".join(pick.choice(letters) for _ in range(pick.randint(1, 3)))
        words.append(word)
        written += 3 * len(word) + 1
    with open(f"{directory}/{part:04d}.txt", "w", encoding="utf-8") as file:
        file.write(" ".join(words) + " ")
