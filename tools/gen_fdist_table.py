#!/usr/bin/env python3
"""Writes lib/matrices/fdist_table.inc: the upper 5 per cent points of the F distribution at
the library's nodes, to five significant figures.

Run by hand from the repository root (`python3 tools/gen_fdist_table.py`); the build never
runs it. The first and last rows and columns (denominator 1, 30 and infinity, numerator 1
and infinity) are the library's published edge values and are written as they stand; every
other entry is computed here: the regularised incomplete beta function by its continued
fraction (modified Lentz), inverted by bisection, and F = (d2/d1) x/(1-x) for the beta
quantile x of (d1/2, d2/2).
"""
import math
import os

NUM = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 24, 30, 40, 60, 120, 32000]
DEN = list(range(1, 31)) + [40, 60, 120, 32000]

EDGE_ROWS = {
    1: [161.45, 199.5, 215.71, 224.58, 230.16, 233.99, 236.77, 238.88, 240.54, 241.88, 243.91, 245.95,
        248.01, 249.05, 250.09, 251.14, 252.2, 253.25, 254.32],
    30: [4.1709, 3.3158, 2.9223, 2.6896, 2.5336, 2.4205, 2.3343, 2.2662, 2.2107, 2.1646, 2.0921, 2.0148,
         1.9317, 1.8874, 1.8409, 1.7918, 1.7396, 1.6835, 1.6223],
    32000: [3.8415, 2.9957, 2.6049, 2.3719, 2.2141, 2.0986, 2.0096, 1.9384, 1.8799, 1.8307, 1.7522, 1.6664,
            1.5705, 1.5173, 1.4591, 1.394, 1.318, 1.2214, 1.0],
}
EDGE_COLUMNS = {
    1: [161.45, 18.513, 10.128, 7.7086, 6.6079, 5.9874, 5.5914, 5.3177, 5.1174, 4.9646, 4.8443, 4.7472,
        4.6672, 4.6001, 4.5431, 4.494, 4.4513, 4.4139, 4.3808, 4.3513, 4.3248, 4.3009, 4.2793, 4.2597,
        4.2417, 4.2252, 4.21, 4.196, 4.183, 4.1709, 4.0848, 4.0012, 3.9201, 3.8415],
    32000: [254.32, 19.496, 8.5265, 5.6281, 4.365, 3.6688, 3.2298, 2.9276, 2.7067, 2.5379, 2.4045, 2.2962,
            2.2064, 2.1307, 2.0658, 2.0096, 1.9604, 1.9168, 1.878, 1.8432, 1.8117, 1.7831, 1.757, 1.7331,
            1.711, 1.6906, 1.6717, 1.6541, 1.6377, 1.6223, 1.5089, 1.3893, 1.2539, 1.0],
}


def beta_continued_fraction(a, b, x):
    """The continued fraction of the incomplete beta function, by the modified Lentz method."""
    tiny = 1e-300
    qab, qap, qam = a + b, a + 1.0, a - 1.0
    c = 1.0
    d = 1.0 - qab * x / qap
    d = tiny if abs(d) < tiny else d
    d = 1.0 / d
    h = d
    for m in range(1, 10000):
        m2 = 2 * m
        aa = m * (b - m) * x / ((qam + m2) * (a + m2))
        d = 1.0 + aa * d
        d = tiny if abs(d) < tiny else d
        c = 1.0 + aa / c
        c = tiny if abs(c) < tiny else c
        d = 1.0 / d
        h *= d * c
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2))
        d = 1.0 + aa * d
        d = tiny if abs(d) < tiny else d
        c = 1.0 + aa / c
        c = tiny if abs(c) < tiny else c
        d = 1.0 / d
        delta = d * c
        h *= delta
        if abs(delta - 1.0) < 1e-16:
            return h
    raise RuntimeError("continued fraction did not converge")


def incomplete_beta(a, b, x):
    """The regularised incomplete beta function I_x(a, b)."""
    if x <= 0.0:
        return 0.0
    if x >= 1.0:
        return 1.0
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b) + a * math.log(x) + b * math.log1p(-x))
    if x < (a + 1.0) / (a + b + 2.0):
        return front * beta_continued_fraction(a, b, x) / a
    return 1.0 - front * beta_continued_fraction(b, a, 1.0 - x) / b


def f_upper_5(d1, d2):
    """The point F with P(F(d1, d2) > F) = 0.05."""
    a, b = d1 / 2.0, d2 / 2.0
    lo, hi = 0.0, 1.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if incomplete_beta(a, b, mid) < 0.95:
            lo = mid
        else:
            hi = mid
    x = 0.5 * (lo + hi)
    return (d2 / d1) * x / (1.0 - x)


def five_figures(v):
    return float("%.5g" % v)


def literal(v):
    text = repr(v)
    return text if ("." in text or "e" in text) else text + ".0"


def main():
    table = []
    for i, d2 in enumerate(DEN):
        row = []
        for j, d1 in enumerate(NUM):
            if d2 in EDGE_ROWS:
                v = EDGE_ROWS[d2][j]
            elif d1 in EDGE_COLUMNS:
                v = EDGE_COLUMNS[d1][i]
            else:
                v = five_figures(f_upper_5(d1, d2))
            row.append(v)
        table.append(row)
    out = ["// Upper 5 per cent points of F, five significant figures: one row per denominator node",
           "// (1..30, 40, 60, 120, infinity), one column per numerator node (1..10, 12, 15, 20, 24, 30,",
           "// 40, 60, 120, infinity). Written by tools/gen_fdist_table.py; do not edit by hand.", "{{"]
    for d2, row in zip(DEN, table):
        out.append("    {" + ", ".join(literal(v) for v in row) + "},  // " + ("infinity" if d2 == 32000 else str(d2)))
    out.append("}}")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib", "matrices", "fdist_table.inc")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
