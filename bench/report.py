#!/usr/bin/env python3
"""Prints kaldrix-bench's results as Markdown tables: speed per mode (every kaldrix level
beside the peers), one table of ratios, then quality.

usage: report.py SPEED.json [QUALITY.json [REDUCTION_QUALITY.json]]
       report.py CLIFFS.json        (kaldrix-bench --cliffs)

SPEED.json is Google Benchmark's --benchmark_out file. Every method of a workload ran once
per round; a cell holds the median over the rounds.
"""
import json
import statistics
import sys

LEVELS = ["kaldrix_mmx", "kaldrix_sse2", "kaldrix_ssse3", "kaldrix_avx2"]
# The same levels on contexts that run without generated code (KALDRIX_NO_JIT=1).
NOJIT = ["nojit_mmx", "nojit_sse2", "nojit_ssse3", "nojit_avx2"]
PEERS = ["sws_fast_bilinear", "sws_bilinear", "sws_point",
         "yuv_bilinear", "yuv_linear", "yuv_none",
         "yuv_simd_bilinear", "yuv_simd_linear", "yuv_simd_none", "cv_linear", "copy"]
# The peers that filter as kaldrix does, which the ratio table compares it with; point
# sampling and libyuv's kFilterNone keep one sample of each and are shown in the speed tables.
FILTERING_PEERS = ["sws_fast_bilinear", "sws_bilinear", "yuv_bilinear", "yuv_linear",
                   "yuv_simd_bilinear", "yuv_simd_linear", "cv_linear"]
MODES = ["plane", "frame"]
MODE_TITLES = {"plane": "one GRAY8 plane", "frame": "YUV 4:2:0 frame"}
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def workload_order(names):
    return list(dict.fromkeys(names))


def pretty(workload):
    return workload.replace(">", " → ")


def ms(t):
    return f"{t:.3f}" if t < 10 else f"{t:.2f}" if t < 100 else f"{t:.1f}"


def load_cliffs(path):
    """Minimum per (group, mode, workload, method) over the rounds: on a shared machine
    the least disturbed run is the steadiest figure."""
    with open(path) as f:
        data = json.load(f)
    times = {}
    order = []
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        parts = b.get("run_name", b["name"]).split("/")
        if parts[0] != "cliffs":
            continue
        key = (parts[1], parts[2], parts[3], parts[4])
        order.append(key[:3])
        times.setdefault(key, []).append(b["real_time"] * TO_MS[b.get("time_unit", "ns")] * 1e3)
    return {k: min(v) for k, v in times.items()}, list(dict.fromkeys(order)), data.get("context", {})


def us(t):
    return f"{t:.3f}" if t < 1 else f"{t:.2f}" if t < 10 else f"{t:.1f}" if t < 1000 else f"{t:.0f}"


def cliff_tables(path):
    best_of, order, ctx = load_cliffs(path)
    methods = list(dict.fromkeys(k[3] for k in best_of))
    levels = [m for m in LEVELS if m in methods]
    if not levels:
        return "No kaldrix results."
    best = levels[-1]
    out = [f"{ctx.get('processor', 'Unknown processor')}; times in µs, the minimum over the "
           f"rounds. Levels: the MMX time over the level's (above 1: faster than MMX); "
           f"first: a new context's first call at {best.split('_')[1]}, changed: a call that "
           f"rebuilds every plane on an old context, each with its ratio to the cached "
           f"{best} call; peers: their time over {best}'s (above 1: kaldrix is faster).", ""]
    for group in ["prepare", "ratios", "narrow", "levels", "copy"]:
        rows = [o for o in order if o[0] == group]
        if not rows:
            continue
        cols = levels + ["kaldrix_first", "kaldrix_changed"] + [
            p for p in PEERS if p in methods]
        out.append(f"**{group}**")
        out.append("")
        out.append("| workload | " + " | ".join(c.replace("kaldrix_", "") for c in cols) + " |")
        out.append("|---|" + "---:|" * len(cols))
        for g, mode, w in rows:
            k = best_of.get((g, mode, w, best))
            mmx = best_of.get((g, mode, w, "kaldrix_mmx"))
            row = [f"{mode} {pretty(w)}"]
            for c in cols:
                t = best_of.get((g, mode, w, c))
                if t is None:
                    row.append("–")
                elif c == "kaldrix_mmx":
                    row.append(us(t))
                elif c in LEVELS:
                    row.append(f"{us(t)} ({mmx / t:.2f})" if mmx else us(t))
                else:
                    row.append(f"{us(t)} ({t / k:.2f})" if k else us(t))
            out.append("| " + " | ".join(row) + " |")
        out.append("")
    batch = [(k[3], t) for k, t in best_of.items() if k[0] == "batch"]
    if batch:
        mine = dict(batch).get("kaldrix")
        out.append("**batch** (500 frames of 320..1920 × 240..1080 to thumbnails within 160 × "
                   "160, one kaldrix context for all; time in ms, peer / kaldrix in brackets)")
        out.append("")
        out.append("| " + " | ".join(m for m, _ in batch) + " |")
        out.append("|" + "---:|" * len(batch))
        out.append("| " + " | ".join(
            f"{t / 1e3:.2f}" + (f" ({t / mine:.2f})" if mine and m != "kaldrix" else "")
            for m, t in batch) + " |")
        out.append("")
    geometries = [o[2] for o in order if o[0] == "levelsweep"]
    if geometries:
        out.append("**levels** (every faster level against MMX: its time over MMX's, above 1: "
                   "slower; the worst of them, and the geometries where one is more than 10 % "
                   "slower)")
        out.append("")
        out.append("| geometry | mmx µs | " + " | ".join(l.split("_")[1] for l in levels[1:]) +
                   " | worst |")
        out.append("|---|" + "---:|" * (len(levels) + 1))
        slow = []
        for w in geometries:
            mmx = best_of.get(("levelsweep", "plane", w, "kaldrix_mmx"))
            if not mmx:
                continue
            ratios = [best_of.get(("levelsweep", "plane", w, l), 0) / mmx for l in levels[1:]]
            worst = max(ratios) if ratios else 0
            if worst > 1.10:
                slow.append(pretty(w))
            out.append(f"| {pretty(w)} | {us(mmx)} | " + " | ".join(f"{r:.2f}" for r in ratios) +
                       f" | {worst:.2f} |")
        out.append("")
        out.append("More than 10 % slower than MMX: " + (", ".join(slow) if slow else "none") + ".")
        out.append("")
    sweep = sorted({k[2] for k in best_of if k[0] == "sweep"},
                   key=lambda w: int(w.split("x")[0]))
    if sweep:
        cols = [m for m in methods if any(k[0] == "sweep" and k[3] == m for k in best_of)]
        out.append("**sweep** (source widths 1..64, 64 rows, to 4000 × 64: ns per destination "
                   "sample; a cliff is a width far above its neighbours)")
        out.append("")
        out.append("| source width | " + " | ".join(cols) + " |")
        out.append("|---:|" + "---:|" * len(cols))
        for w in sweep:
            cells = []
            for c in cols:
                t = best_of.get(("sweep", "plane", w, c))
                cells.append(f"{t * 1e3 / (4000 * 64):.2f}" if t else "–")
            out.append(f"| {w.split('x')[0]} | " + " | ".join(cells) + " |")
        out.append("")
    return "\n".join(out)


def load_speed(path):
    """The medians per (mode, workload, method), the workloads in order, and the context."""
    with open(path) as f:
        data = json.load(f)
    times = {}  # (mode, workload, method) -> [ms]
    order = []
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        parts = b.get("run_name", b["name"]).split("/")
        mode, workload, method = parts[0], parts[1], parts[2]
        order.append(workload)
        times.setdefault((mode, workload, method), []).append(
            b["real_time"] * TO_MS[b.get("time_unit", "ns")])
    med = {k: statistics.median(v) for k, v in times.items()}
    rounds = max((len(v) for v in times.values()), default=0)
    return med, workload_order(order), rounds, data.get("context", {})


def present(med, names):
    return [n for n in names if any(k[2] == n for k in med)]


def speed_tables(med, workloads, rounds, ctx):
    levels = present(med, LEVELS)
    peers = present(med, PEERS)
    if not levels:
        return "No kaldrix results."
    best = levels[-1]
    out = [f"{ctx.get('processor', 'Unknown processor')}; kaldrix levels run: "
           f"{', '.join(l.split('_')[1] for l in levels)}.",
           f"Times in ms, median of {rounds} round(s); "
           f"{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz, "
           f"run {ctx.get('date', '')}, load average "
           f"{' '.join(f'{x:.1f}' for x in ctx.get('load_avg', [])) or '?'} at the start.",
           f"kaldrix_LEVEL: ScalerResize on a cached context with the library capped at that "
           f"level, with the MMX level's time over it (above 1: faster than MMX); first call: "
           f"a new context's first call at the level the library picks ({best.split('_')[1]}: "
           f"tables, plan, generation, scaling), with its ratio to the cached {best} call; "
           f"row pass: each needed source row once through the {best.split('_')[1]} row "
           f"pass alone, with its share of the cached {best} call. Peers: time (peer time / "
           f"{best} time; above 1 means kaldrix is faster).", ""]
    for mode in MODES:
        rows = [w for w in workloads if (mode, w, best) in med]
        if not rows:
            continue
        out.append(f"**{mode}** ({MODE_TITLES[mode]})")
        out.append("")
        head = ["workload"] + levels + ["first call", "row pass"] + peers
        out.append("| " + " | ".join(head) + " |")
        out.append("|" + "|".join(["---"] + ["---:"] * (len(head) - 1)) + "|")
        for w in rows:
            k = med[(mode, w, best)]
            mmx = med.get((mode, w, "kaldrix_mmx"))
            row = [pretty(w)]
            for method, base in ([(l, mmx) for l in levels] +
                                 [("kaldrix_first", k), ("kaldrix_rows", k)] +
                                 [(p, k) for p in peers]):
                t = med.get((mode, w, method))
                if not t:
                    row.append("–")
                elif method == "kaldrix_mmx":
                    row.append(ms(t))
                elif method in LEVELS:
                    row.append(f"{ms(t)} ({base / t:.2f})" if base else ms(t))
                else:
                    row.append(f"{ms(t)} ({t / base:.2f})" if base else ms(t))
            out.append("| " + " | ".join(row) + " |")
        out.append("")
    return "\n".join(out)


def ratio_table(med, workloads, ctx):
    """One table of ratios: the fastest filtering peer's time over kaldrix's best level,
    each level's speed-up over MMX, and kaldrix's best level over a copy of the output."""
    levels = present(med, LEVELS)
    peers = present(med, FILTERING_PEERS)
    if not levels:
        return ""
    best = levels[-1]
    out = [f"Ratios on {ctx.get('processor', 'an unknown processor')}: the fastest "
           f"filtering peer ({', '.join(peers)}) against kaldrix at {best.split('_')[1]} "
           f"(peer time / kaldrix time, above 1: kaldrix is faster); each level against "
           f"MMX (MMX time / level time); kaldrix at {best.split('_')[1]} against a copy of "
           f"the destination (kaldrix time / copy time).", ""]
    head = (["mode", "workload", "fastest peer", "peer / kaldrix"] +
            [f"{l.split('_')[1]} vs mmx" for l in levels[1:]] + ["kaldrix / copy"])
    out.append("| " + " | ".join(head) + " |")
    out.append("|" + "|".join(["---", "---", "---"] + ["---:"] * (len(head) - 3)) + "|")
    for mode in MODES:
        for w in workloads:
            k = med.get((mode, w, best))
            if not k:
                continue
            timed = [(med[(mode, w, p)], p) for p in peers if (mode, w, p) in med]
            row = [mode, pretty(w)]
            if timed:
                t, p = min(timed)
                row += [p, f"{t / k:.2f}"]
            else:
                row += ["–", "–"]
            mmx = med.get((mode, w, "kaldrix_mmx"))
            for l in levels[1:]:
                t = med.get((mode, w, l))
                row.append(f"{mmx / t:.2f}" if t and mmx else "–")
            copy = med.get((mode, w, "copy"))
            row.append(f"{k / copy:.1f}" if copy else "–")
            out.append("| " + " | ".join(row) + " |")
    out.append("")
    return "\n".join(out)


def nojit_table(med, workloads):
    """Each level without generated code against the same level with it."""
    pairs = [(l, n) for l, n in zip(LEVELS, NOJIT) if present(med, [l]) and present(med, [n])]
    if not pairs:
        return ""
    out = ["Without generated code (a context made with KALDRIX_NO_JIT=1, the path of a "
           "system that refuses executable memory): time in ms at each level, with its ratio "
           "to the same level with code (above 1: slower without).", ""]
    head = ["mode", "workload"] + [n.split("_")[1] for _, n in pairs]
    out.append("| " + " | ".join(head) + " |")
    out.append("|" + "|".join(["---", "---"] + ["---:"] * len(pairs)) + "|")
    for mode in MODES:
        for w in workloads:
            if not any((mode, w, n) in med for _, n in pairs):
                continue
            row = [mode, pretty(w)]
            for l, n in pairs:
                t, base = med.get((mode, w, n)), med.get((mode, w, l))
                row.append(f"{ms(t)} ({t / base:.2f})" if t and base else "–")
            out.append("| " + " | ".join(row) + " |")
    out.append("")
    return "\n".join(out)


def quality_tables(path):
    with open(path) as f:
        data = json.load(f)
    results = data["results"]
    out = [f"Mean absolute difference / PSNR in dB against {data['reference']}, "
           "one grey plane."]
    if data.get("photo"):
        source = (" (scikit-image's sample data, from Debian's python3-skimage)"
                  if "skimage" in data["photo"] else "")
        out.append(f"Photograph: {data['photo'].split('/')[-1]}{source}, grey, mirrored "
                   "at its edges to fill each source size.")
    out.append("")
    for image in workload_order([r["image"] for r in results]):
        cells = {(r["workload"], r["method"]): r for r in results if r["image"] == image}
        workloads = workload_order([r["workload"] for r in results if r["image"] == image])
        out.append(f"**{image}**")
        out.append("")
        methods = [m for m in ["kaldrix"] + PEERS if any(r["method"] == m for r in results)]
        out.append("| workload | " + " | ".join(methods) + " |")
        out.append("|---|" + "---:|" * len(methods))
        for w in workloads:
            row = [pretty(w)]
            for m in methods:
                r = cells.get((w, m))
                if not r:
                    row.append("–")
                    continue
                psnr = "inf" if r["psnr"] is None else f"{r['psnr']:.1f}"
                row.append(f"{r['mad']:.2f} / {psnr}")
            out.append("| " + " | ".join(row) + " |")
        out.append("")
    return "\n".join(out)


# The reductions (mode "reduce"): the area filter beside the exact one and the peers that
# average, one GRAY8 plane on one thread.
REDUCTION_METHODS = ["kaldrix_exact", "kaldrix_area", "kaldrix_area_mmx", "kaldrix_area_sse2",
                     "kaldrix_area_ssse3", "kaldrix_area_avx2", "yuv_box", "yuv_simd_box",
                     "sws_area", "sws_bilinear", "cv_area"]
AVERAGING_PEERS = ["yuv_box", "yuv_simd_box", "cv_area"]


def reduction_speed_table(med, workloads):
    rows = [w for w in workloads if ("reduce", w, "kaldrix_area") in med]
    if not rows:
        return ""
    methods = [m for m in REDUCTION_METHODS if any(("reduce", w, m) in med for w in rows)]
    out = ["**reduce** (one GRAY8 plane, one thread): times in ms; peers with their time over "
           "kaldrix_area's (above 1: the area filter is faster)", ""]
    out.append("| workload | " + " | ".join(methods) + " |")
    out.append("|---|" + "---:|" * len(methods))
    for w in rows:
        k = med[("reduce", w, "kaldrix_area")]
        row = [pretty(w)]
        for m in methods:
            t = med.get(("reduce", w, m))
            if not t:
                row.append("–")
            elif m.startswith("kaldrix"):
                row.append(ms(t))
            else:
                row.append(f"{ms(t)} ({t / k:.2f})")
        out.append("| " + " | ".join(row) + " |")
    out.append("")
    return "\n".join(out)


def reduction_quality_tables(path):
    with open(path) as f:
        data = json.load(f)
    results = data["results"]
    out = [f"PSNR in dB / SSIM against {data['reference']}, one grey plane; the last "
           "column: kaldrix_area's PSNR minus OpenCV INTER_AREA's.", ""]
    for image in workload_order([r["image"] for r in results]):
        cells = {(r["workload"], r["method"]): r for r in results if r["image"] == image}
        workloads = workload_order([r["workload"] for r in results if r["image"] == image])
        methods = [m for m in REDUCTION_METHODS
                   if any(r["method"] == m for r in results) and "_area_" not in m]
        out.append(f"**{image}**")
        out.append("")
        out.append("| workload | " + " | ".join(methods) + " | area − cv_area |")
        out.append("|---|" + "---:|" * (len(methods) + 1))
        for w in workloads:
            row = [pretty(w)]
            for m in methods:
                r = cells.get((w, m))
                if not r or r["psnr"] is None:
                    row.append("–" if not r else "inf")
                    continue
                row.append(f"{r['psnr']:.2f} / {r['ssim']:.4f}")
            a, c = cells.get((w, "kaldrix_area")), cells.get((w, "cv_area"))
            row.append(f"{a['psnr'] - c['psnr']:+.2f}" if a and c and a["psnr"] and c["psnr"]
                       else "–")
            out.append("| " + " | ".join(row) + " |")
        out.append("")
    return "\n".join(out)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1]) as f:
        cliffs = any(b["name"].startswith("cliffs/") for b in json.load(f)["benchmarks"])
    if cliffs:
        print(cliff_tables(argv[1]))
        return 0
    med, workloads, rounds, ctx = load_speed(argv[1])
    print(speed_tables(med, workloads, rounds, ctx))
    print(ratio_table(med, workloads, ctx))
    print(nojit_table(med, workloads))
    print(reduction_speed_table(med, workloads))
    if len(argv) > 2:
        print(quality_tables(argv[2]))
    if len(argv) > 3:
        print(reduction_quality_tables(argv[3]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
