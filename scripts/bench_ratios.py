#!/usr/bin/env python3
"""Prints benchmark results as ratios against their peers and judges goals.

Benchmarks are named "<case>/vexa" for our code and "<case>/<peer>" for the
peer doing the same work. Every case is run several times (repetitions, in
random order with its peer, so a change in the machine's load falls on both);
each figure is printed as "median [min-max]" over the repetitions. Times are
the CPU time per iteration, or the time the benchmark measured itself
(UseManualTime), always compared in seconds whatever unit each side reports.
A ratio "<peer>/vexa" is formed repetition by repetition (above 1: we are
faster, or smaller).

A side that waits for an event for at most a cap and did not see it within
the cap sets the counter "not_within_s" to the cap (and its time to the
cap): such a repetition is printed as "not within <cap> s" and forms no
ratio; in a goal on its time it counts as the cap, beyond any bound below
the cap.

The goals of a benchmark live beside it in bench/<name>/goals.txt, one line
each:

    repetitions N                      how often each case runs (default 5)
    decide M                           while a goal's median interval
                                       straddles its bound, its cases run
                                       N more times, up to M in all; one
                                       that still straddles is a tie
    <case>  <figure>  >=|<=  <bound>   a goal, judged on the median
    show <case>  <figure>              a figure printed beside the goals,
                                       never judged
    nogoal <text>                      why a figure has no goal, printed
                                       with the verdicts

A figure is one of
    <peer>/vexa              the peer's time over ours
    seconds                  our time in seconds (seconds@<side>: a side's)
    <counter>                our counter
    <counter>@<side>         a side's counter
    <counter>:<peer>/vexa    the peer's counter over ours
    <counter>:vexa-<peer>    our counter minus the peer's

A goal is judged on the median's 95 % confidence interval (from the order
of the repetitions, so it narrows as they grow; with fewer than 9 it is the
whole range): "met" when the interval lies on the goal's side, "MISSED"
when it lies beyond, and "straddles" (with the median's side) when it
crosses the line: the machine was too noisy to decide it, and more
repetitions or more work per repetition would; after the goals file's
"decide" repetitions it is a "tie": our side and the bound cannot be told
apart on this machine. A side that failed (SkipWithError, a peer
that could not run) is an error, never a figure. The exit status is 1 when a
goal's median misses or a goal cannot be judged, else 0.

Several result files of one benchmark (its first run and the runs that
repeated the undecided cases) are read as one, their repetitions added up.

Usage: bench_ratios.py [--goals FILE] [--summary FILE] RESULT.json...
       bench_ratios.py [--goals FILE] --repetitions
           prints how often each case runs and at most (decide)
       bench_ratios.py [--goals FILE] --undecided RESULT.json...
           prints the cases and sides that undecided goals need
           ("case/side|case/side"), nothing when every goal is decided
"""
import argparse
import json
import math
import re
import statistics
import sys
from collections import OrderedDict

# What Google Benchmark appends to a name for run settings (UseRealTime,
# Iterations, ...); left out so "<case>/<peer>" still pairs up.
RUN_SETTINGS = re.compile(
    r"(/(real_time|manual_time|process_time|(iterations|repeats|threads|min_time|min_warmup_time):[^/]*))+$")

SECONDS_PER_UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

NOT_COUNTERS = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
                "iterations", "real_time", "cpu_time", "time_unit", "family_index",
                "per_family_instance_index", "aggregate_name", "aggregate_unit", "label",
                "error_occurred", "error_message"}

OURS = "vexa"
CAPPED = "not_within_s"
DEFAULT_REPETITIONS = 5


class Side:
    """One side of a case: its time and counters per repetition."""

    def __init__(self):
        self.unit = "s"
        self.times = {}      # repetition index -> seconds
        self.counters = {}   # repetition index -> {counter: value}
        self.capped = {}     # repetition index -> the cap (s) it ran into
        self.errors = []

    def seen_times(self):
        """The times of the repetitions that saw their event."""
        return {r: t for r, t in self.times.items() if r not in self.capped}

    def not_within(self):
        """ "not within <cap> s in k of n" of the capped repetitions."""
        return "not within %s s in %d of %d" % (fmt(max(self.capped.values())), len(self.capped), len(self.times))


class Goals:
    """A benchmark's goals table."""

    def __init__(self):
        self.repetitions = DEFAULT_REPETITIONS
        self.most = None      # "decide": repetitions at most; None: no more runs
        self.goals = []       # (case, figure, op, bound, line)
        self.shown = []       # (case, figure)
        self.reasons = []     # why a figure has no goal

    def most_repetitions(self):
        return max(self.most or 0, self.repetitions)


def read_goals(path):
    table = Goals()
    if not path:
        return table
    goals, shown, reasons = table.goals, table.shown, table.reasons
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "repetitions" and len(words) == 2:
                table.repetitions = int(words[1])
                continue
            if words[0] == "decide" and len(words) == 2:
                table.most = int(words[1])
                continue
            if words[0] == "show" and len(words) == 3:
                shown.append((words[1], words[2]))
                continue
            if words[0] == "nogoal" and len(words) > 1:
                reasons.append(" ".join(words[1:]))
                continue
            if len(words) != 4 or words[2] not in (">=", "<="):
                raise SystemExit("%s:%d: not a goal: %s" % (path, number, raw.rstrip()))
            goals.append((words[0], words[1], words[2], float(words[3]), number))
    return table


# Repetition indexes of the n-th result file start at n times this, so that
# the files' repetitions stay apart and the sides of a case still pair up.
FILE_REPETITIONS = 1000000


def read_results(paths):
    cases = OrderedDict()
    for number, path in enumerate(paths):
        with open(path) as f:
            data = json.load(f)
        read_benchmarks(data, number * FILE_REPETITIONS, cases)
    return cases


def read_benchmarks(data, first_repetition, cases):
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue  # recomputed here from the repetitions
        name = RUN_SETTINGS.sub("", b.get("run_name", b["name"]))
        case, _, who = name.rpartition("/")
        if not case:
            case, who = name, OURS
        side = cases.setdefault(case, OrderedDict()).setdefault(who, Side())
        if b.get("error_occurred"):
            side.errors.append(b.get("error_message", "failed"))
            continue
        rep = first_repetition + b.get("repetition_index", 0)
        unit = b.get("time_unit", "ns")
        side.unit = unit
        own_time = "/manual_time" in b["name"]
        side.times[rep] = (b["real_time"] if own_time else b["cpu_time"]) * SECONDS_PER_UNIT[unit]
        side.counters[rep] = {k: v for k, v in b.items()
                              if k not in NOT_COUNTERS and isinstance(v, (int, float))}
        cap = side.counters[rep].pop(CAPPED, 0)
        if cap:
            side.capped[rep] = cap


def spread(values):
    return statistics.median(values), min(values), max(values)


def fmt(value):
    return "%.4g" % value


def fmt_spread(values, scale=1.0):
    med, lo, hi = spread(values)
    if lo == hi:
        return fmt(med * scale)
    return "%s [%s-%s]" % (fmt(med * scale), fmt(lo * scale), fmt(hi * scale))


def paired(a, b, combine):
    """Combines two sides' per-repetition values repetition by repetition."""
    return [combine(a[r], b[r]) for r in sorted(set(a) & set(b))]


def counter_values(side, counter):
    return {r: c[counter] for r, c in side.counters.items() if counter in c}


def figure_values(sides, figure):
    """The per-repetition values of a goal's figure; raises ValueError."""
    def side_of(who):
        if who not in sides:
            raise ValueError("no results for %s" % who)
        s = sides[who]
        if s.errors:
            raise ValueError("%s failed: %s" % (who, s.errors[0]))
        return s

    def ratio(top, bottom):
        if bottom == 0:
            raise ValueError("a zero to divide by")
        return top / bottom

    counter, _, rest = figure.rpartition(":")
    if counter:
        if rest.startswith(OURS + "-"):
            peer = rest[len(OURS) + 1:]
            return paired(counter_values(side_of(OURS), counter), counter_values(side_of(peer), counter),
                          lambda a, b: a - b)
        peer, _, bottom = rest.partition("/")
        if bottom != OURS:
            raise ValueError("unknown figure %s" % figure)
        return paired(counter_values(side_of(peer), counter), counter_values(side_of(OURS), counter), ratio)
    peer, slash, bottom = figure.partition("/")
    if slash:
        if bottom != OURS:
            raise ValueError("unknown figure %s" % figure)
        top, ours = side_of(peer), side_of(OURS)
        values = paired(top.seen_times(), ours.seen_times(), ratio)
        if not values:
            capped = [(w, s) for w, s in ((peer, top), (OURS, ours)) if s.capped]
            if capped:
                raise ValueError("no ratio: %s" % ", ".join("%s %s" % (w, s.not_within()) for w, s in capped))
        return values
    counter, _, who = figure.partition("@")
    if counter == "seconds":
        s = side_of(who or OURS)
        return [s.times[r] for r in sorted(s.times)]
    return list(counter_values(side_of(who or OURS), counter).values())


def figure_sides(figure):
    """The sides whose results a figure reads."""
    counter, _, rest = figure.rpartition(":")
    if counter:
        if rest.startswith(OURS + "-"):
            return [OURS, rest[len(OURS) + 1:]]
        return [OURS, rest.partition("/")[0]]
    peer, slash, _ = figure.partition("/")
    if slash:
        return [OURS, peer]
    return [figure.partition("@")[2] or OURS]


def case_figure(cases, case, figure):
    """The per-repetition values of a case's figure, at least one; raises
    ValueError."""
    if case not in cases:
        raise ValueError("no such case")
    values = figure_values(cases[case], figure)
    if not values:
        raise ValueError("no values")
    return values


def median_interval(values):
    """A distribution-free 95 % confidence interval of the median: the order
    statistics x(j) and x(n+1-j) for the largest j whose binomial tail stays
    within 2.5 %; the whole range when there are too few values."""
    ordered = sorted(values)
    n = len(ordered)
    tail = 0.0
    j = 0
    while j < n // 2:
        tail += math.comb(n, j) / 2.0 ** n
        if tail > 0.025:
            break
        j += 1
    j = max(j, 1)
    return ordered[j - 1], ordered[n - j]


def judge(values, op, bound, tie_after=None):
    """(verdict, whether the median meets the goal, the median's interval);
    an interval that straddles the bound after tie_after repetitions or
    more is a tie."""
    def meets(v):
        return v >= bound if op == ">=" else v <= bound
    low, high = median_interval(values)
    median_meets = meets(statistics.median(values))
    if meets(low) and meets(high):
        return "met", True, (low, high)
    if not meets(low) and not meets(high):
        return "MISSED", False, (low, high)
    undecided = "tie" if tie_after and len(values) >= tie_after else "straddles"
    return "%s (median %s)" % (undecided, "met" if median_meets else "MISSED"), median_meets, (low, high)


def undecided_sides(cases, table):
    """The "case/side" names that the goals still straddling their bound
    read, each once, in the goals' order."""
    names = []
    for case, figure, op, bound, _ in table.goals:
        try:
            values = case_figure(cases, case, figure)
        except ValueError:
            continue  # an error is said when the goals are judged
        if judge(values, op, bound)[0].startswith("straddles"):
            for side in figure_sides(figure):
                name = "%s/%s" % (case, side)
                if name not in names:
                    names.append(name)
    return names


def print_cases(cases):
    for case, sides in cases.items():
        line = [case]
        ours = sides.get(OURS)
        order = ([OURS] if ours else []) + [w for w in sides if w != OURS]
        for who in order:
            side = sides[who]
            head = "" if who == OURS else "| "
            if side.errors:
                line.append("%s%s ERROR: %s" % (head, who, side.errors[0]))
                continue
            if not side.times:
                line.append("%s%s no result" % (head, who))
                continue
            scale = 1.0 / SECONDS_PER_UNIT[side.unit]
            seen = list(side.seen_times().values())
            if not seen:
                line.append("%s%s %s" % (head, who, side.not_within()))
            else:
                line.append("%s%s %s %s" % (head, who, fmt_spread(seen, scale), side.unit)
                            + (" (%s)" % side.not_within() if side.capped else ""))
            names = OrderedDict()
            for c in side.counters.values():
                names.update((k, None) for k in c)
            for k in names:
                line.append("%s=%s" % (k, fmt_spread(list(counter_values(side, k).values()))))
            if who != OURS and ours and ours.times and not ours.errors:
                try:
                    values = figure_values(sides, who + "/" + OURS)
                    if values:
                        line.append("ratio %s/vexa = %s" % (who, fmt_spread(values)))
                except ValueError as e:
                    if str(e).startswith("no ratio"):
                        line.append(str(e))
        print("  " + "  ".join(line))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--goals")
    parser.add_argument("--summary")
    parser.add_argument("--repetitions", action="store_true",
                        help="print how often each case runs and at most, and exit")
    parser.add_argument("--undecided", action="store_true",
                        help="print the cases and sides of the goals that straddle, and exit")
    parser.add_argument("results", nargs="*")
    args = parser.parse_args()
    table = read_goals(args.goals)
    if args.repetitions:
        print(table.repetitions, table.most_repetitions())
        return 0
    status = 0
    verdicts = []
    try:
        cases = read_results(args.results) if args.results else None
    except (OSError, ValueError) as e:
        print("  ERROR: cannot read %s: %s" % (" ".join(args.results), e))
        verdicts.append("ERROR  %s: no results (%s)" % (" ".join(args.results), e))
        cases = None
        status = 1
    if args.undecided:
        print("|".join(undecided_sides(cases, table)) if cases else "")
        return 0
    if cases is not None:
        print_cases(cases)
        for case, sides in cases.items():
            for who, side in sides.items():
                if side.errors:
                    verdicts.append("ERROR  %s/%s: %s" % (case, who, side.errors[0]))
                    status = 1

        def values_or_error(name, case, figure):
            # The figure's values, or None with the error said.
            try:
                return case_figure(cases, case, figure)
            except ValueError as e:
                verdicts.append("ERROR  %s: %s" % (name, e))
                return None

        for case, figure, op, bound, _ in table.goals:
            name = "%s %s %s %s" % (case, figure, op, fmt(bound))
            values = values_or_error(name, case, figure)
            if values is None:
                status = 1
                continue
            verdict, median_meets, (low, high) = judge(values, op, bound, table.most)
            if not median_meets:
                status = 1
            verdicts.append("%-9s %s: %s over %d, median within %s-%s" %
                            (verdict.split(" ")[0], name, fmt_spread(values), len(values), fmt(low), fmt(high))
                            + ("" if verdict in ("met", "MISSED") else "; " + verdict))
        for case, figure in table.shown:
            name = "%s %s" % (case, figure)
            values = values_or_error(name, case, figure)
            if values is None:
                status = 1
                continue
            verdicts.append("%-9s %s: %s over %d" % ("shown", name, fmt_spread(values), len(values)))
    # The reasons come from the goals file: said once, whatever the results.
    verdicts.extend("%-9s %s" % ("no goal", reason) for reason in table.reasons)
    for v in verdicts:
        print("  " + v if v.startswith(("ERROR", "shown", "no goal")) else "  goal " + v)
    if args.summary:
        with open(args.summary, "a") as f:
            for v in verdicts:
                f.write(v + "\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
