// The recorder's audio-thread step and the MP3 import.
//
// "newdata64/vexa": the p99 time of one recordfile::newdata call with a
// 64-frame stereo block into a 24-bit stereo recording while the record
// thread writes every 100 ms; "newdata64/period1pct" is 1 % of the 1.33 ms
// device period, so period1pct/vexa must stay at 1 or above.
// "convert1h/vexa": ConvertFile of a one-hour 192 kbit/s MP3 (made by lame)
// against "convert1h/mpg123" (mpg123 -w of the same file); the goal is
// mpg123/vexa at 1/1.5 or above.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CZuzeLib.h"
#include "recordfile.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlockFrames = 64;
constexpr double kPeriodSeconds = double(kBlockFrames) / kRate;
constexpr int kBlocks = 20000;  // about 27 s of audio

double percentile99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

void newdata64(benchmark::State& state) {
    QTemporaryDir dir;
    std::vector<int32_t> block(kBlockFrames * 2);
    for (int i = 0; i < kBlockFrames; ++i)
        block[size_t(2 * i)] = block[size_t(2 * i + 1)] = int32_t(1e9 * std::sin(i * 0.13));
    for (auto _ : state) {
        recordfile r(dir.path(), "bench", 1, "%b_%n");
        r.StartFile(2, kRate, 24);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop.load()) {
                r.writeBuff();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::vector<double> times;
        times.reserve(kBlocks);
        for (int b = 0; b < kBlocks; ++b) {
            const auto t0 = std::chrono::steady_clock::now();
            r.newdata(block.data(), kBlockFrames, 2);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (b % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1300 * 8));
        }
        stop = true;
        writer.join();
        r.StopFile();
        QFile::remove(r.FullFileName());
        const double p99 = percentile99(times);
        state.SetIterationTime(p99);
        state.counters["p99_us"] = p99 * 1e6;
        state.counters["dropped"] = double(r.droppedBlocks());
    }
}

void period1pct(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(kPeriodSeconds / 100);
}

// One hour of MP3, made once.
const std::string& hourMp3(const QTemporaryDir& dir) {
    static std::string path;
    if (!path.empty()) return path;
    const std::string wav = dir.path().toStdString() + "/hour.wav";
    path = dir.path().toStdString() + "/hour.mp3";
    std::system(("sox -n -r 48000 -c 2 -b 16 '" + wav + "' synth 3600 sine 997 gain -6").c_str());
    std::system(("lame --quiet -b 192 '" + wav + "' '" + path + "'").c_str());
    QFile::remove(QString::fromStdString(wav));
    return path;
}

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

void convertVexa(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_media";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const std::string& mp3 = hourMp3(workDir());
    CZuzeLib lib;
    lib.m_recordFolder = workDir().path() + "/out";
    QDir().mkpath(lib.m_recordFolder);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QString out = lib.ConvertFile(QString::fromStdString(mp3));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (out.isEmpty()) state.SkipWithError("conversion failed");
        QFile::remove(out);
    }
}

void convertMpg123(benchmark::State& state) {
    const std::string& mp3 = hourMp3(workDir());
    const std::string out = workDir().path().toStdString() + "/ref.wav";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(("mpg123 -q -w '" + out + "' '" + mp3 + "'").c_str());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (rc != 0) state.SkipWithError("mpg123 failed");
        QFile::remove(QString::fromStdString(out));
    }
}

}  // namespace

BENCHMARK(newdata64)->Name("newdata64/vexa")->UseManualTime()->Iterations(3);
BENCHMARK(period1pct)->Name("newdata64/period1pct")->UseManualTime()->Iterations(3);
BENCHMARK(convertVexa)->Name("convert1h/vexa")->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(convertMpg123)->Name("convert1h/mpg123")->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
