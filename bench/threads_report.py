#!/usr/bin/env python3
"""Prints kaldrix-bench's thread section as Markdown tables, one per filter, and checks
each workload against the goals of the thread pool.

usage: threads_report.py [--min] THREADS.json [THREADS.json ...]

Each file is Google Benchmark's --benchmark_out file of `kaldrix-bench --threads`; several
runs may be given. A cell is the median over every round of every file (the rounds are
interleaved: every method of every workload once per round), in microseconds of wall time;
with --min, the fastest round instead, the least disturbed on a machine shared with other
work.
"cpu" is the process's processor time per call at threads=0, every thread's included, so a
speed-up bought with other processors' time shows. The goals:
  more  never slower with more: the time at n threads at most 1.1 x the best time at any
        count up to n; threads=0 within 1.1 x the best count and never slower than one
  scale where one thread takes over 2 ms: a speed-up of at least 0.7 x n up to 8 threads,
        or the copy's rate below, whichever is lower
  mem   at the best count, at least 80 % of the rate of the threaded copy of the same
        bytes on the same pool and bands (time at most the copy's / 0.8)
  cv    threads=0 ahead of OpenCV with its default threads
"""
import re
import statistics
import sys

from bench_runs import section_runs

TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
LAYOUTS = ["grey", "NV12", "RGB", "RGBA"]
FILTERS = ["EXACT", "AREA"]


def load(paths, pick):
    wall, cpu, used = {}, {}, {}
    order = []
    runs, contexts = section_runs(paths, "threads", 5)
    for parts, b in runs:
        key = (parts[1], parts[2], parts[3], parts[4])
        order.append(parts[3])
        unit = TO_US[b.get("time_unit", "ns")]
        wall.setdefault(key, []).append(b["real_time"] * unit)
        cpu.setdefault(key, []).append(b["cpu_time"] * unit)
        if "threads" in b:
            used[key] = int(b["threads"])
    med = {k: pick(v) for k, v in wall.items()}
    cpu_med = {k: pick(v) for k, v in cpu.items()}
    rounds = max((len(v) for v in wall.values()), default=0)
    return med, cpu_med, used, list(dict.fromkeys(order)), rounds, contexts


def us(t):
    return "–" if t is None else f"{t:,.0f}" if t >= 100 else f"{t:.1f}"


def goals(t, copy, cv, counts):
    """Returns the names of the goals the row misses."""
    missed = []
    best_so_far = float("inf")
    for n in counts:
        if t.get(n) is None:
            continue
        if t[n] > 1.1 * best_so_far:
            missed.append(f"more@{n}")
        best_so_far = min(best_so_far, t[n])
    known = [t[n] for n in counts if t.get(n) is not None]
    if t.get(0) is not None and known:
        if t[0] > 1.1 * min(known) or (t.get(1) and t[0] > t[1]):
            missed.append("more@0")
    one = t.get(1)
    if one and one > 2000:
        for n in counts:
            if n > 8 or n == 1 or t.get(n) is None:
                continue
            allowed = one / (0.7 * n)
            if copy.get(n):
                allowed = max(allowed, copy[n] / 0.8)
            if t[n] > allowed:
                missed.append(f"scale@{n}")
    if known:
        best = min((n for n in counts if t.get(n) is not None), key=lambda n: t[n])
        if copy.get(best) and t[best] > copy[best] / 0.8:
            missed.append(f"mem@{best}")
    if cv is not None and t.get(0) is not None and t[0] >= cv:
        missed.append("cv")
    return missed


def table(med, cpu, used, workloads, flt, counts):
    head = (["frame", "workload"] + [f"{n}" for n in counts] +
            ["0 (used)", "cpu at 0", "copy at best", "÷ copy", "OpenCV", "missed"])
    out = ["| " + " | ".join(head) + " |",
           "|" + "|".join(["---", "---"] + ["---:"] * (len(head) - 3) + ["---"]) + "|"]
    missed_all = 0
    for layout in LAYOUTS:
        for w in workloads:
            t = {n: med.get((flt, layout, w, f"kaldrix_t{n}")) for n in counts + [0]}
            if t[1] is None:
                continue
            copy = {n: med.get((flt, layout, w, f"copy_t{n}")) for n in counts}
            cv = med.get((flt, layout, w, "opencv"))
            row = [layout, w.replace(">", " → ")]
            for n in counts:
                row.append(f"{us(t[n])}" + (f" (×{t[1] / t[n]:.1f})" if t[n] and n > 1 else ""))
            n0 = used.get((flt, layout, w, "kaldrix_t0"))
            row.append(f"{us(t[0])} ({n0})" if n0 else us(t[0]))
            c0 = cpu.get((flt, layout, w, "kaldrix_t0"))
            row.append(us(c0))
            known = [n for n in counts if t.get(n) is not None]
            best = min(known, key=lambda n: t[n])
            row.append(f"{us(copy.get(best))} @{best}")
            row.append(f"{t[best] / copy[best]:.2f}" if copy.get(best) else "–")
            row.append(f"{us(cv)} (×{cv / t[0]:.1f})" if cv and t[0] else "–")
            m = goals(t, copy, cv, counts)
            missed_all += len(m) > 0
            row.append(", ".join(m) if m else "none")
            out.append("| " + " | ".join(row) + " |")
    return out, missed_all


def main(argv):
    fastest = "--min" in argv[1:]
    paths = [a for a in argv[1:] if a != "--min"]
    if not paths:
        print(__doc__, file=sys.stderr)
        return 2
    med, cpu, used, workloads, rounds, contexts = load(paths, min if fastest else statistics.median)
    if not med:
        print("No thread results.")
        return 0
    counts = sorted({int(k[3][len("kaldrix_t"):]) for k in med
                     if re.fullmatch(r"kaldrix_t\d+", k[3])} - {0})
    shifts = sorted({int(k[3][len("kaldrix_t0_shift"):]) for k in med
                     if re.fullmatch(r"kaldrix_t0_shift\d+", k[3])})
    ctx = next((c for c in contexts if "processor" in c), contexts[0])
    loads = [" ".join(f"{x:.1f}" for x in c.get("load_avg", [])) for c in contexts]
    print(f"{ctx.get('processor', 'Unknown processor')}, {ctx.get('num_cpus', '?')} CPUs; "
          f"{'fastest' if fastest else 'median'} of {rounds} interleaved round(s) over {len(contexts)} run(s); load average "
          f"at the start of each run: {'; '.join(loads) or '?'}. OpenCV's default threads: "
          f"{ctx.get('threads_opencv', '?')}.")
    print()
    print("Wall time per call in µs at each thread count (× speed-up over one thread); "
          "0: threads=0, with the threads the rule used; cpu: processor time per call at "
          "threads=0, all threads; copy: the threaded copy of the bytes the kernels read and "
          "write, on the same pool and bands, at kaldrix's best count; ÷ copy: kaldrix's "
          "time over the copy's there (at most 1.25 meets the memory goal); OpenCV with its "
          "default threads (× its time over kaldrix's at threads=0); missed: the goals the "
          "row misses (more, scale, mem, cv; see threads_report.py).")
    if shifts:
        print()
        print("The rule's calibration: threads=0 with one thread per 2^shift units of work "
              "(time in µs, the threads the rule gave, × speed-up over one thread).")
        for flt in FILTERS:
            print()
            print(f"{flt}:")
            print()
            head = ["frame", "workload", "1"] + [f"shift {x}" for x in shifts]
            print("| " + " | ".join(head) + " |")
            print("|" + "|".join(["---", "---"] + ["---:"] * (len(head) - 2)) + "|")
            for layout in LAYOUTS:
                for w in workloads:
                    one = med.get((flt, layout, w, "kaldrix_t1"))
                    if one is None:
                        continue
                    row = [layout, w.replace(">", " → "), us(one)]
                    for x in shifts:
                        key = (flt, layout, w, f"kaldrix_t0_shift{x}")
                        t = med.get(key)
                        row.append(f"{us(t)} ({used.get(key, '?')}, ×{one / t:.1f})" if t else "–")
                    print("| " + " | ".join(row) + " |")
        return 0
    for flt in FILTERS:
        lines, missed = table(med, cpu, used, workloads, flt, counts)
        if len(lines) <= 2:
            continue
        print()
        print(f"{flt}: {len(lines) - 2 - missed} of {len(lines) - 2} workloads meet every goal.")
        print()
        print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
