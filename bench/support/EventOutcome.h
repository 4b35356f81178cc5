// What the benchmarks that wait for an event share: one repetition's
// outcome (the seconds until the side saw the event, the cap when it did
// not see it within the cap, its counters, or what went wrong) and the
// benchmark loop that reports it (manual time; a capped repetition sets
// "not_within_s", see scripts/bench_ratios.py). Header only.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

namespace benchsupport {

struct EventOutcome {
    double seconds = 0;
    bool capped = false;
    std::map<std::string, double> counters;
    std::string error;

    static EventOutcome failed(const std::string& why) {
        EventOutcome o;
        o.error = why;
        return o;
    }
};

inline void MeasureEvent(benchmark::State& state, const std::function<EventOutcome()>& run) {
    for (auto _ : state) {
        const EventOutcome o = run();
        if (!o.error.empty()) {
            state.SkipWithError(o.error.c_str());
            break;
        }
        state.SetIterationTime(o.seconds);
        for (const auto& [name, value] : o.counters) state.counters[name] = value;
        if (o.capped) state.counters["not_within_s"] = o.seconds;
    }
}

}  // namespace benchsupport
