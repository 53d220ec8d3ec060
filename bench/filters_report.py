#!/usr/bin/env python3
"""Prints kaldrix-bench's filters section as Markdown tables: the area filter against the
exact arithmetic and OpenCV's INTER_LINEAR and INTER_AREA, then cubic and Lanczos against
zimg and OpenCV's INTER_CUBIC and INTER_LANCZOS4. One thread everywhere.

usage: filters_report.py FILTERS.json [FILTERS.json ...]

Each file is Google Benchmark's --benchmark_out file of `kaldrix-bench --filters`; several
runs may be given. A cell holds the minimum over every round of every file: on a machine
shared with other work the fastest round is the one least disturbed. Times in ms; a ratio
is the peer's time over kaldrix's (above 1: kaldrix is faster), except MMX ÷ top, kaldrix's
MMX level over the level it picks itself (the goal: at most 10). The goal column says
whether the row meets the speed goals against the peers: for area, ≥ 1.2 against
INTER_LINEAR and at most 2× the exact arithmetic where no direction is reduced past 2:1,
≥ 1.2 against INTER_AREA elsewhere; for cubic and Lanczos, ≥ 1.2 against zimg, and
against OpenCV on enlargements.
"""
import sys

from bench_runs import section_runs

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def ms(t):
    return f"{t:.3f}" if t < 10 else f"{t:.2f}" if t < 100 else f"{t:.1f}"


def sizes(workload):
    src, dst = workload.split(">")
    return tuple(map(int, src.split("x"))), tuple(map(int, dst.split("x")))


def load(paths):
    times = {}  # (workload, channels, method) -> [ms]
    order = []
    runs, contexts = section_runs(paths, "filters", 4)
    for parts, b in runs:
        key = (parts[1], int(parts[2].rstrip("ch")), parts[3])
        order.append((parts[1], key[1]))
        times.setdefault(key, []).append(b["real_time"] * TO_MS[b.get("time_unit", "ns")])
    best = {k: min(v) for k, v in times.items()}
    rounds = max((len(v) for v in times.values()), default=0)
    return best, list(dict.fromkeys(order)), rounds, contexts


def ratio(a, b):
    return f"{a / b:.2f}" if a and b else ""


def cell(t):
    return ms(t) if t else ""


KINDS = {1: "grey", 2: "grey+alpha", 3: "RGB", 4: "RGBA"}


def area_table(best, rows):
    head = ["workload", "EXACT", "AREA", "cv LINEAR", "cv AREA", "AREA ÷ EXACT",
            "cv LINEAR ÷ AREA", "cv AREA ÷ AREA", "MMX ÷ top", "goal"]
    out = ["| " + " | ".join(head) + " |", "|---|" + "---:|" * (len(head) - 2) + "---|"]
    for w, c in rows:
        t = {m: best.get((w, c, m)) for m in ("kaldrix_exact", "kaldrix_area",
                                              "kaldrix_area_mmx", "cv_linear", "cv_area")}
        area = t["kaldrix_area"]
        if not area:
            continue
        (sw, sh), (dw, dh) = sizes(w)
        mild = sw <= 2 * dw and sh <= 2 * dh
        if mild:
            met = ((not t["cv_linear"] or t["cv_linear"] >= 1.2 * area) and
                   (not t["kaldrix_exact"] or area <= 2 * t["kaldrix_exact"]))
        else:
            met = not t["cv_area"] or t["cv_area"] >= 1.2 * area
        out.append("| " + " | ".join([
            f"{KINDS[c]} {w.replace('>', ' → ')}", cell(t["kaldrix_exact"]), cell(area),
            cell(t["cv_linear"]), cell(t["cv_area"]), ratio(area, t["kaldrix_exact"]),
            ratio(t["cv_linear"], area), ratio(t["cv_area"], area),
            ratio(t["kaldrix_area_mmx"], area), "yes" if met else "no"]) + " |")
    return out


def kernel_table(best, rows, name, ours, zimg, cv):
    head = ["workload", name, f"zimg", f"cv {cv[3:].upper()}", "zimg ÷ kaldrix",
            "cv ÷ kaldrix", "MMX ÷ top", "goal"]
    out = ["| " + " | ".join(head) + " |", "|---|" + "---:|" * (len(head) - 2) + "---|"]
    for w, c in rows:
        k = best.get((w, c, ours))
        if not k:
            continue
        z, o, m = best.get((w, c, zimg)), best.get((w, c, cv)), best.get((w, c, ours + "_mmx"))
        (sw, sh), (dw, dh) = sizes(w)
        enlarged = dw >= sw and dh >= sh
        met = (not z or z >= 1.2 * k) and (not enlarged or not o or o >= 1.2 * k)
        out.append("| " + " | ".join([
            f"{KINDS[c]} {w.replace('>', ' → ')}", cell(k), cell(z), cell(o), ratio(z, k),
            ratio(o, k), ratio(m, k), "yes" if met else "no"]) + " |")
    return out


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    best, rows, rounds, contexts = load(sys.argv[1:])
    if not best:
        print("No filters results")
        return
    context = contexts[0]
    print(f"{context.get('processor', context.get('host_name', '?'))}, kaldrix "
          f"{context.get('kaldrix_version', '?')} at {context.get('kaldrix_top_level', '?')}, "
          f"zimg {context.get('zimg_version', 'absent')}, OpenCV "
          f"{context.get('opencv_version', 'absent')}; one thread, the fastest of {rounds} "
          "round(s), ms.\n")
    print("Area (kaldrix AREA, its exact arithmetic, OpenCV):\n")
    print("\n".join(area_table(best, rows)))
    print("\nCubic (kaldrix CUBIC, zimg bicubic b = 0 c = 0.5 as planes, OpenCV INTER_CUBIC):\n")
    print("\n".join(kernel_table(best, rows, "CUBIC", "kaldrix_cubic", "zimg_bicubic",
                                 "cv_cubic")))
    print("\nLanczos (kaldrix LANCZOS, zimg Lanczos 3 taps as planes, OpenCV INTER_LANCZOS4):\n")
    print("\n".join(kernel_table(best, rows, "LANCZOS", "kaldrix_lanczos", "zimg_lanczos",
                                 "cv_lanczos4")))


if __name__ == "__main__":
    main()
