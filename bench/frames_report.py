#!/usr/bin/env python3
"""Prints kaldrix-bench's frames section as Markdown tables: one thread against every peer,
then threads against a threaded copy of the same bytes and OpenCV with all its threads.

usage: frames_report.py SPEED.json [SPEED.json ...]

Each file is Google Benchmark's --benchmark_out file; several runs may be given. A cell holds
the minimum over every round of every file: on a machine shared with other work the fastest
round is the one least disturbed.
"""
import sys

from bench_runs import section_runs

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
LAYOUTS = ["I420", "NV12", "RGBA", "RGB24"]
PEERS = ["yuv_bilinear", "yuv_linear", "sws_bilinear", "sws_fast_bilinear", "opencv_t1"]
THREADS = [1, 2, 4, 8]


def pretty(workload):
    return workload.replace(">", " → ")


def ms(t):
    return f"{t:.3f}" if t < 10 else f"{t:.2f}" if t < 100 else f"{t:.1f}"


def load(paths):
    times = {}  # (layout, workload, method) -> [ms]
    order = []
    runs, contexts = section_runs(paths, "frames", 4)
    for parts, b in runs:
        key = (parts[1], parts[2], parts[3])
        order.append(parts[2])
        times.setdefault(key, []).append(b["real_time"] * TO_MS[b.get("time_unit", "ns")])
    best = {k: min(v) for k, v in times.items()}
    rounds = max((len(v) for v in times.values()), default=0)
    return best, list(dict.fromkeys(order)), rounds, contexts


def one_thread(best, workloads):
    peers = [p for p in PEERS if any(k[2] == p for k in best)]
    head = ["layout", "workload", "kaldrix", "packed", "unpadded"] + peers
    out = ["| " + " | ".join(head) + " |",
           "|" + "|".join(["---", "---"] + ["---:"] * (len(head) - 2)) + "|"]
    for layout in LAYOUTS:
        for w in workloads:
            k = best.get((layout, w, "kaldrix_t1"))
            if not k:
                continue
            row = [layout, pretty(w), ms(k)]
            packed = best.get((layout, w, "kaldrix_packed"))
            row.append(f"{ms(packed)} ({k / packed:.2f})" if packed else "–")
            unpadded = best.get((layout, w, "kaldrix_t1_unpadded"))
            row.append(f"{ms(unpadded)} ({k / unpadded:.2f})" if unpadded else "–")
            for p in peers:
                t = best.get((layout, w, p))
                row.append(f"{ms(t)} ({t / k:.2f})" if t else "–")
            out.append("| " + " | ".join(row) + " |")
    return out


def ratios(best, layout, w, base, ref):
    cells = []
    for n in THREADS:
        t = best.get((layout, w, f"{base}_t{n}"))
        r = best.get((layout, w, f"{ref}_t{n}"))
        cells.append(f"{t / r:.1f}" if t and r else "–")
    return " / ".join(cells)


def threads(best, workloads):
    head = (["layout", "workload"] + [f"kaldrix {n}" for n in THREADS] + ["kaldrix all"] +
            ["÷ copy (1/2/4/8)", "÷ stream (1/2/4/8)", "copy 8", "stream 8", "opencv all"])
    out = ["| " + " | ".join(head) + " |",
           "|" + "|".join(["---", "---"] + ["---:"] * (len(head) - 2)) + "|"]
    for layout in LAYOUTS:
        for w in workloads:
            one = best.get((layout, w, "kaldrix_t1"))
            if not one:
                continue
            row = [layout, pretty(w)]
            for m in [f"kaldrix_t{n}" for n in THREADS] + ["kaldrix_tall"]:
                t = best.get((layout, w, m))
                row.append(f"{ms(t)} (×{one / t:.2f})" if t else "–")
            row.append(ratios(best, layout, w, "kaldrix", "copy"))
            row.append(ratios(best, layout, w, "kaldrix", "stream"))
            for m in ["copy_t8", "stream_t8"]:
                t = best.get((layout, w, m))
                row.append(ms(t) if t else "–")
            cv = best.get((layout, w, "opencv_tall"))
            fastest = min(best.get((layout, w, m), float("inf"))
                          for m in [f"kaldrix_t{n}" for n in THREADS] + ["kaldrix_tall"])
            row.append(f"{ms(cv)} ({cv / fastest:.2f})" if cv else "–")
            out.append("| " + " | ".join(row) + " |")
    return out


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    best, workloads, rounds, contexts = load(argv[1:])
    if not best:
        print("No frames results.")
        return 0
    # The first run that names the processor (older results may not).
    ctx = next((c for c in contexts if "processor" in c), contexts[0])
    loads = [" ".join(f"{x:.1f}" for x in c.get("load_avg", [])) for c in contexts]
    print(f"{ctx.get('processor', 'Unknown processor')}, {ctx.get('num_cpus', '?')} CPUs; "
          f"minimum of {rounds} round(s) over {len(contexts)} run(s); load average at the "
          f"start of each run: {'; '.join(loads) or '?'}. OpenCV's threads: "
          f"{ctx.get('frames_opencv_threads', '?')}.")
    print()
    print("One thread, times in ms: kaldrix_scale on padded strides; packed: ScalerResize on "
          "the same frame packed (strided time / packed time); unpadded: kaldrix_scale on those packed planes (strided time / its time); peers: time (peer time / "
          "kaldrix time, above 1: kaldrix is faster).")
    print()
    print("\n".join(one_thread(best, workloads)))
    print()
    print("Threads, times in ms: kaldrix_scale with 1, 2, 4, 8 threads and one per processor "
          "(×: speed-up over one thread); ÷ copy: kaldrix's time over a memcpy of the "
          "destination's bytes on as many threads; ÷ stream: over reading the source's bytes "
          "and writing the destination's once, on as many threads (what memory allows any "
          "scaler); OpenCV with all its threads (its time over kaldrix's fastest, above 1: "
          "kaldrix is faster).")
    print()
    print("\n".join(threads(best, workloads)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
