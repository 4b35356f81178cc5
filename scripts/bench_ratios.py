#!/usr/bin/env python3
"""Prints Google Benchmark results as ratios against their peers.

Benchmarks are named "<case>/vexa" for our code and "<case>/<peer>" for the
peer library doing the same work. For every case the ratio peer/vexa of the
CPU time per iteration (the manual time for benchmarks that time themselves)
is printed (above 1: we are faster), together with the
user counters each side reports (SNR, THD+N, bytes, ...). A case without a
peer prints its own figures only.
"""
import json
import re
import sys
from collections import OrderedDict

# What Google Benchmark appends to a name for run settings (UseRealTime,
# Iterations, ...); left out so "<case>/<peer>" still pairs up.
RUN_SETTINGS = re.compile(r"(/(real_time|manual_time|process_time|(iterations|repeats|threads|min_time|min_warmup_time):[^/]*))+$")


def main(path):
    with open(path) as f:
        data = json.load(f)
    cases = OrderedDict()
    skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
            "iterations", "real_time", "cpu_time", "time_unit", "family_index",
            "per_family_instance_index", "aggregate_name", "aggregate_unit", "label",
            "error_occurred", "error_message"}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        # A benchmark that times itself (UseManualTime) reports its own time
        # as real time; its CPU time means nothing then.
        manual = "/manual_time" in b["name"]
        name = RUN_SETTINGS.sub("", b["name"])
        case, _, who = name.rpartition("/")
        if not case:
            case, who = name, "vexa"
        counters = {k: v for k, v in b.items() if k not in skip}
        time = b["real_time"] if manual else b["cpu_time"]
        cases.setdefault(case, OrderedDict())[who] = (time, b["time_unit"], counters)
    for case, sides in cases.items():
        ours = sides.get("vexa")
        line = [case]
        if ours:
            line.append("vexa %.4g %s" % (ours[0], ours[1]))
            line += ["%s=%.4g" % (k, v) for k, v in ours[2].items()]
        for who, (t, unit, counters) in sides.items():
            if who == "vexa":
                continue
            line.append("| %s %.4g %s" % (who, t, unit))
            line += ["%s=%.4g" % (k, v) for k, v in counters.items()]
            if ours and ours[0] > 0:
                line.append("ratio %s/vexa = %.3f" % (who, t / ours[0]))
        print("  " + "  ".join(line))


if __name__ == "__main__":
    for p in sys.argv[1:]:
        main(p)
