#!/usr/bin/env python3
"""Prints kaldrix-bench's results as Markdown tables: speed per mode, then quality.

usage: report.py SPEED.json [QUALITY.json]

SPEED.json is Google Benchmark's --benchmark_out file. Every method of a workload ran once
per round; a cell holds the median over the rounds.
"""
import json
import statistics
import sys

PEERS = ["sws_fast_bilinear", "sws_bilinear", "sws_point",
         "yuv_bilinear", "yuv_linear", "yuv_none", "copy"]
QUALITY_METHODS = ["kaldrix"] + PEERS[:-1]
MODES = ["plane", "frame"]
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def workload_order(names):
    return list(dict.fromkeys(names))


def pretty(workload):
    return workload.replace(">", " → ")


def ms(t):
    return f"{t:.3f}" if t < 10 else f"{t:.2f}" if t < 100 else f"{t:.1f}"


def speed_tables(path):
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
    ctx = data.get("context", {})
    out = [f"Times in ms, median of {rounds} round(s); "
           f"{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz, "
           f"run {ctx.get('date', '')}, load average "
           f"{' '.join(f'{x:.1f}' for x in ctx.get('load_avg', [])) or '?'} at the start.",
           "kaldrix: ScalerResize on a cached context; first call: a new context's first "
           "call (tables, generation, scaling), with its ratio to the cached call; row "
           "routines: each needed source row once through the generated routine, with its "
           "share of the cached call. Peers: time (peer time / kaldrix time; above 1 means "
           "kaldrix is faster).", ""]
    for mode in MODES:
        workloads = [w for w in workload_order(order) if (mode, w, "kaldrix") in med]
        if not workloads:
            continue
        out.append(f"**{mode}** ({'one GRAY8 plane' if mode == 'plane' else 'YUV 4:2:0 frame'})")
        out.append("")
        head = ["workload", "kaldrix", "first call", "row routines"] + PEERS
        out.append("| " + " | ".join(head) + " |")
        out.append("|" + "|".join(["---"] + ["---:"] * (len(head) - 1)) + "|")
        for w in workloads:
            k = med[(mode, w, "kaldrix")]
            row = [pretty(w), ms(k)]
            for method in ["kaldrix_first", "kaldrix_rows"] + PEERS:
                t = med.get((mode, w, method))
                row.append(f"{ms(t)} ({t / k:.2f})" if t else "–")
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
        out.append("| workload | " + " | ".join(QUALITY_METHODS) + " |")
        out.append("|---|" + "---:|" * len(QUALITY_METHODS))
        for w in workloads:
            row = [pretty(w)]
            for m in QUALITY_METHODS:
                r = cells.get((w, m))
                if not r:
                    row.append("–")
                    continue
                psnr = "inf" if r["psnr"] is None else f"{r['psnr']:.1f}"
                row.append(f"{r['mad']:.2f} / {psnr}")
            out.append("| " + " | ".join(row) + " |")
        out.append("")
    return "\n".join(out)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    print(speed_tables(argv[1]))
    if len(argv) > 2:
        print(quality_tables(argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
