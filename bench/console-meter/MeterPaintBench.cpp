// Level meter paint per poll tick: a 650 x 60 meter with two stereo bars and
// both quality bars, the values moving every tick as in a call. Each
// iteration is one poll step with its strip repaint, drawn on the offscreen
// platform; the counters give the 99th percentile of a tick's time as a
// share of the 30 ms poll interval (the goal is below 3 %).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "LevelMeterWidget.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_console-meter";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* instance = new QApplication(argc, argv);  // kept until exit
    return *instance;
}

void MeterTick(benchmark::State& state) {
    app();
    LevelMeter meter;
    meter.resize(650, 60);
    int tick = 0;
    LevelMeter::Source source;
    source.levels = [&tick](level* sent, level* received) {
        sent->channels = 2;
        received->channels = 2;
        for (int c = 0; c < 2; ++c) {
            sent->bar[c] = (tick * 3 + c * 11) % 70;
            sent->peak[c] = ((tick / 7) % 40) | ((tick % 50) == 0 ? METER_CLIP_FLAG : 0);
            received->bar[c] = (tick * 5 + c * 7) % 70;
            received->peak[c] = (tick / 5) % 40;
        }
    };
    source.quality = [&tick](ConnectionQuality* remote, ConnectionQuality* local) {
        remote->jitterPercent = (tick * 37) % 1200;
        local->jitterPercent = (tick * 3) % 120;
    };
    meter.setSource(source);
    meter.show();
    QApplication::processEvents();

    std::vector<double> ticks;
    ticks.reserve(100000);
    QElapsedTimer timer;
    for (auto _ : state) {
        ++tick;
        timer.start();
        meter.myTimer();
        QApplication::processEvents();
        ticks.push_back(static_cast<double>(timer.nsecsElapsed()));
    }
    std::sort(ticks.begin(), ticks.end());
    const double p99 = ticks.empty() ? 0 : ticks[std::min(ticks.size() - 1, ticks.size() * 99 / 100)];
    constexpr double kTickNs = LevelMeter::POLL_MS * 1e6;
    state.counters["p99_us"] = p99 / 1000.0;
    state.counters["p99_percent_of_tick"] = 100.0 * p99 / kTickNs;
}

}  // namespace

BENCHMARK(MeterTick)->Name("meter_tick/vexa")->MinTime(2.0);

BENCHMARK_MAIN();
