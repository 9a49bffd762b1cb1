#!/usr/bin/env python3
"""Expected figures for test_stats.cpp, computed exactly: the index of coincidence
and chi-squared as fractions, the entropies and the Jensen-Shannon divergence with
80-digit decimals, each rounded half to even at the number of decimals the program
prints. Prints the C++ table that test_stats.cpp holds; rerun it after changing a
case and paste its output there."""

from decimal import Decimal, getcontext, ROUND_HALF_EVEN
from fractions import Fraction

getcontext().prec = 80
LN2 = Decimal(2).ln()


def log2(x):
    return Decimal(x).ln() / LN2


def rounded(value, decimals):
    if value is None:
        return "none"
    q = Decimal(1).scaleb(-decimals)
    if isinstance(value, Fraction):
        value = Decimal(value.numerator) / Decimal(value.denominator)
    text = str(value.quantize(q, rounding=ROUND_HALF_EVEN))
    return text[1:] if text.startswith("-") and set(text[1:]) <= set("0.") else text


def coincidence(counts):
    n = sum(counts)
    if n < 2:
        return None
    return Fraction(sum(c * (c - 1) for c in counts), n * (n - 1))


def entropy(counts):
    n = sum(counts)
    if n == 0:
        return None
    return sum(Decimal(c) / n * log2(Fraction(n, c).numerator / Decimal(Fraction(n, c).denominator)) for c in counts if c)


def nextentropy(pairs):
    total = sum(v for _, _, v in pairs)
    if total == 0:
        return None
    rows = {}
    for a, _, v in pairs:
        rows[a] = rows.get(a, 0) + v
    return sum(Decimal(v) / total * (log2(rows[a]) - log2(v)) for a, _, v in pairs if v)


def chisquared(observed, expected):
    slots = [(o, e) for o, e in zip(observed, expected) if o or e]
    halves = [(o, Fraction(1, 2) if e == 0 else Fraction(e)) for o, e in slots]
    total = sum(e for _, e in halves)
    n = sum(o for o, _ in halves)
    if n == 0:
        return None
    return sum((o - n * e / total) ** 2 / (n * e / total) for o, e in halves)


def jensenshannon(a, b):
    na, nb = sum(a), sum(b)
    if na == 0 or nb == 0:
        return None
    s = Decimal(0)
    for x, y in zip(a, b):
        p, q = Decimal(x) / na, Decimal(y) / nb
        m = (p + q) / 2
        if p:
            s += p * (p.ln() - m.ln()) / LN2
        if q:
            s += q * (q.ln() - m.ln()) / LN2
    return s / 2


BIG = 2**63
# name, letter counts, pairs (first, second, count), expected counts for chi-squared
CASES = [
    ("one letter once", [1, 0], [], [1, 1]),
    ("one letter five times", [5, 0], [(0, 0, 4)], [1, 1]),
    ("two letters equally", [3, 3], [(0, 1, 3), (1, 0, 2)], [1, 1]),
    # The letters of a tally number at most 2^64 - 1.
    ("near 2^63", [BIG - 5, BIG // 2 + 3, 12345], [(0, 1, BIG // 2 + 1), (1, 0, BIG // 2), (2, 2, 12344), (0, 0, 2**62)],
     [BIG // 2 + 3**30, BIG // 4 - 3**30, 6172]),
    ("one large, many small", [2**62 + 7, 1, 1, 1, 2], [(0, 0, 2**62 - 3), (0, 4, 1), (0, 1, 1), (0, 2, 1)],
     [2**61, 1, 1, 0, 1]),
    ("sample-like", [81, 15, 28, 43, 127, 22, 20, 61],
     [(0, 1, 9), (0, 2, 5), (1, 2, 4), (2, 0, 17), (2, 7, 3), (7, 4, 30), (4, 7, 11), (4, 4, 2), (4, 0, 7)],
     [8200, 1500, 2800, 4300, 12700, 2200, 2000, 6100]),
]

for name, counts, pairs, expected in CASES:
    ic = coincidence(counts)
    classes = len(counts)
    cells = [
        rounded(ic, 6),
        rounded(None if ic is None else ic * classes, 4),
        rounded(entropy(counts), 4),
        rounded(nextentropy(pairs), 4),
        rounded(chisquared(counts, expected), 2),
        rounded(jensenshannon(counts, expected), 4),
    ]
    print("    {\"%s\", {%s}, {%s}, {%s}, {%s}}," % (
        name,
        ", ".join("%dull" % c for c in counts),
        ", ".join("{%d, %d, %dull}" % p for p in pairs),
        ", ".join("%dull" % e for e in expected),
        ", ".join('"%s"' % c for c in cells)))
