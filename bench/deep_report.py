#!/usr/bin/env python3
"""Prints kaldrix-bench's deep-sample section as Markdown tables: each of kaldrix's filters
on 16-bit samples beside the peers of its nearest kind (AREA beside bilinear where no
direction is reduced past 2:1 and beside box averages past it, CUBIC beside bicubic,
LANCZOS beside Lanczos), with the 16-bit time over the 8-bit time of the same geometry and
the MMX and SSE2 levels over the top one. One thread everywhere.

usage: deep_report.py DEEP.json [DEEP.json ...]

Each file is Google Benchmark's --benchmark_out file of `kaldrix-bench --deep`; several
runs may be given. A cell holds the minimum over every round of every file: on a machine
shared with other work the fastest round is the one least disturbed. Times in ms; a peer's
ratio is its time over kaldrix's (above 1: kaldrix is faster; the goal is 1.2), the
others kaldrix's own slower path over the faster one.
"""
import sys

from bench_runs import section_runs

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
KINDS = {"grey16": "grey 16-bit", "rgba64": "RGBA 16-bit", "i010": "I010"}


def ms(t):
    return f"{t:.3f}" if t < 10 else f"{t:.2f}" if t < 100 else f"{t:.1f}"


def cell(t):
    return ms(t) if t else "—"


def ratio(a, b):
    return f"{a / b:.2f}" if a and b else "—"


def mild(workload):
    src, dst = (tuple(map(int, s.split("x"))) for s in workload.split(">"))
    return src[0] <= 2 * dst[0] and src[1] <= 2 * dst[1]


# Per filter: kaldrix's method name and, per kind of workload (mild or not), the peers.
TABLES = [
    ("AREA", "area", {True: [("libyuv bilinear", "yuv_bilinear"), ("sws BILINEAR", "sws_bilinear"),
                             ("cv LINEAR", "cv_linear")],
                      False: [("libyuv box", "yuv_box"), ("cv AREA", "cv_area")]}),
    ("CUBIC", "cubic", {None: [("sws BICUBIC", "sws_bicubic"), ("cv CUBIC", "cv_cubic"),
                               ("zimg bicubic", "zimg_bicubic")]}),
    ("LANCZOS", "lanczos", {None: [("sws LANCZOS", "sws_lanczos"), ("cv LANCZOS4", "cv_lanczos4"),
                                   ("zimg Lanczos", "zimg_lanczos")]}),
]


def load(paths):
    times, order = {}, []
    runs, contexts = section_runs(paths, "deep", 4)
    for parts, b in runs:
        key = (parts[1], parts[2], parts[3])
        order.append((parts[1], parts[2]))
        times.setdefault(key, []).append(b["real_time"] * TO_MS[b.get("time_unit", "ns")])
    best = {k: min(v) for k, v in times.items()}
    rounds = max((len(v) for v in times.values()), default=0)
    return best, list(dict.fromkeys(order)), rounds, contexts


def table(best, rows, title, name, peers):
    out = []
    groups = [(key, [r for r in rows if key is None or mild(r[0]) == key]) for key in peers]
    for key, group in groups:
        if not group:
            continue
        columns = peers[key]
        head = (["workload", title] + [c for c, _ in columns] + [f"{c} ÷ {title}" for c, _ in columns] +
                ["16-bit ÷ 8-bit", "SSE2 ÷ top", "MMX ÷ top", "goal"])
        if key is not None:
            out.append(f"{title} where no direction is reduced past 2:1:" if key else
                       f"{title} past 2:1:")
            out.append("")
        out.append("| " + " | ".join(head) + " |")
        out.append("|---|" + "---:|" * (len(head) - 2) + "---|")
        for w, kind in group:
            t = lambda m: best.get((w, kind, m))
            ours = t("kaldrix_" + name)
            if not ours:
                continue
            theirs = [t(m) for _, m in columns]
            met = all(p is None or p >= 1.2 * ours for p in theirs)
            out.append("| " + " | ".join(
                [f"{KINDS.get(kind, kind)} {w.replace('>', ' → ')}", cell(ours)] +
                [cell(p) for p in theirs] + [ratio(p, ours) for p in theirs] +
                [ratio(ours, t("kaldrix8_" + name)), ratio(t(f"kaldrix_{name}_sse2"), ours),
                 ratio(t(f"kaldrix_{name}_mmx"), ours), "yes" if met else "no"]) + " |")
        out.append("")
    return out


def main(paths):
    best, rows, rounds, contexts = load(paths)
    if not best:
        print("No deep results")
        return 1
    c = contexts[0] if contexts else {}
    load_avg = ", ".join(f"{v:.1f}" for v in c.get("load_avg", []))
    print(f"{c.get('processor', '?')}, kaldrix {c.get('kaldrix_version', '?')} at "
          f"{c.get('kaldrix_top_level', '?')}, zimg {c.get('zimg_version', '—')}, OpenCV "
          f"{c.get('opencv_version', '—')}; load average {load_avg or '?'}; "
          f"best of {rounds} round(s), ms, one thread\n")
    for title, name, peers in TABLES:
        print(f"### {title}\n")
        print("\n".join(table(best, rows, title, name, peers)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
