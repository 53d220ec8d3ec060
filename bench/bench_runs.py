"""The timed runs of one section of kaldrix-bench's JSON output, for the section reports."""

import json


def section_runs(paths, section, least_parts):
    """Reads each Google Benchmark JSON file: the machine contexts, one a file, and every
    timed run (no aggregates, no errors) whose name is SECTION/... with at least
    `least_parts` parts, as (name parts, run)."""
    runs, contexts = [], []
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        contexts.append(data.get("context", {}))
        for b in data["benchmarks"]:
            if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                continue
            parts = b.get("run_name", b["name"]).split("/")
            if parts[0] == section and len(parts) >= least_parts:
                runs.append((parts, b))
    return runs, contexts
