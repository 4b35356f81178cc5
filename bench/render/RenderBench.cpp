// Render throughput: one hour of stereo 48 kHz 16-bit WAVE to MPEG-1 Layer
// II at 256 kbit/s, our renderer against the twolame command line on the
// same file (both with psychoacoustic model 1). Each side's time is the CPU time it spent (for twolame, the
// child process's), reported as manual time; the input is made here and
// removed afterwards.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "CodecId.h"
#include "filepublish.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kSeconds = 3600;
constexpr int kBitrate = 256000;
constexpr int kChunkFrames = 48000;

struct Workspace {
    std::string dir;
    std::string input;
    Workspace() {
        char pattern[] = "/tmp/vexa_render_benchXXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        input = dir + "/hour.wav";
        writeInput();
    }
    ~Workspace() {
        std::remove(input.c_str());
        std::remove((dir + "/vexa.mp2").c_str());
        std::remove((dir + "/twolame.mp2").c_str());
        rmdir(dir.c_str());
    }
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Two drifting tones over a noise floor, different per channel.
    void writeInput() const {
        FILE* f = fopen(input.c_str(), "wb");
        if (!f) return;
        const uint32_t dataBytes = static_cast<uint32_t>(kSeconds) * kRate * kChannels * 2;
        uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, kChannels, 0};
        put32(header + 4, dataBytes + 36);
        put32(header + 24, kRate);
        put32(header + 28, kRate * kChannels * 2);
        header[32] = kChannels * 2;
        header[34] = 16;
        std::memcpy(header + 36, "data", 4);
        put32(header + 40, dataBytes);
        fwrite(header, 1, sizeof header, f);
        std::vector<int16_t> chunk(static_cast<size_t>(kChunkFrames) * kChannels);
        uint32_t noise = 12345;
        for (int64_t frame = 0; frame < int64_t(kSeconds) * kRate; frame += kChunkFrames) {
            for (int i = 0; i < kChunkFrames; ++i) {
                const double t = double(frame + i) / kRate;
                for (int c = 0; c < kChannels; ++c) {
                    noise = noise * 1664525u + 1013904223u;
                    const double n = (static_cast<int32_t>(noise) >> 16) / 32768.0;
                    const double v = 0.3 * std::sin(2 * M_PI * (220.0 + 30 * c + 5 * std::sin(t * 0.1)) * t) +
                                     0.2 * std::sin(2 * M_PI * 1760.0 * t) * std::sin(t * 0.7) + 0.05 * n;
                    chunk[static_cast<size_t>(i) * kChannels + c] = static_cast<int16_t>(std::lrint(v * 32767.0));
                }
            }
            fwrite(chunk.data(), sizeof(int16_t), chunk.size(), f);
        }
        fclose(f);
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double childCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void BM_RenderVexa(benchmark::State& state) {
    Workspace& w = workspace();
    const std::string out = w.dir + "/vexa.mp2";
    double bytes = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        FileToPublish file{};
        std::snprintf(file.path, sizeof file.path, "%s", w.input.c_str());
        initpublish setup{};
        setup.kind = PUBLISH_KIND_BY_CODEC;
        setup.codec = CODEC_MP2;
        setup.bitrate = kBitrate;
        setup.outputRate = kRate;
        setup.fileIndex = -1;
        setup.startMs = -1;
        setup.fileCount = 1;
        setup.files = &file;
        FILE* f = fopen(out.c_str(), "wb");
        {
            filepublish job(&setup);
            int length = 0;
            char extension[8] = {};
            job.GetHeaderForFiles(&length, extension, false);
            for (;;) {
                int n = 0;
                WavBuf* block = job.GetDataForFiles(0, &n);
                if (!block) break;
                fwrite(block->data, 1, static_cast<size_t>(n), f);
                bytes += n;
            }
        }
        fclose(f);
        ReleaseFileToPublish(&file);
        const double cpu = processCpuSeconds() - start;
        state.SetIterationTime(cpu);
        state.counters["x_realtime"] = kSeconds / cpu;
    }
    state.counters["mp2_bytes"] = bytes / static_cast<double>(state.iterations());
}

void BM_RenderTwolame(benchmark::State& state) {
    Workspace& w = workspace();
    const std::string out = w.dir + "/twolame.mp2";
    for (auto _ : state) {
        const double start = childCpuSeconds();
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("twolame", "twolame", "--quiet", "-P", "1", "-b", "256", "-m", "s", w.input.c_str(), out.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("twolame failed");
        const double cpu = childCpuSeconds() - start;
        state.SetIterationTime(cpu);
        state.counters["x_realtime"] = kSeconds / cpu;
    }
    FILE* f = fopen(out.c_str(), "rb");
    if (f) {
        fseek(f, 0, SEEK_END);
        state.counters["mp2_bytes"] = double(ftell(f));
        fclose(f);
    }
}

}  // namespace

BENCHMARK(BM_RenderVexa)->Name("render_1h_stereo_mp2_256k/vexa")->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RenderTwolame)
    ->Name("render_1h_stereo_mp2_256k/twolame")
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

BENCHMARK_MAIN();
