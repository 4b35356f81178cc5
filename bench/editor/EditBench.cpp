// The editor's Delete on a long recording: one minute cut from one hour of
// stereo 48 kHz 16-bit WAVE (about 690 MB). Compared with sox doing the
// same cut ("trim 0 =1800 =1860") on the same file, by wall-clock time
// (the work is mostly disk traffic):
//   delete_1min_of_1h        the render alone (goal: at least as fast as sox)
//   delete_1min_edit_stacks  the whole edit with its work-file copies and
//                            the reload (goal: within 3x sox)
// The whole edit also reports its peak memory above idle (goal: under
// 64 MB). Files live in a temporary folder removed afterwards; the editor's
// work folder goes there too.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Edit.h"
#include "Envelope.h"
#include "inipath.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kSeconds = 3600;
constexpr int kCutStart = 1800;
constexpr int kCutEnd = 1860;
constexpr int kChunkFrames = 48000;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Workspace {
    std::string dir;
    std::string input;
    std::unique_ptr<QApplication> app;
    Workspace() {
        char pattern[] = "/tmp/vexa_edit_benchXXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        input = dir + "/hour.wav";
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        for (const char* sub : {"home", "config", "data", "runtime"}) QDir().mkpath(QString::fromStdString(dir + "/" + sub));
        setenv("HOME", (dir + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
        QFile::setPermissions(QString::fromStdString(dir + "/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        inipath = QString::fromStdString(dir + "/data/com.quorvan.v4all/");
        static int argc = 1;
        static char name[] = "bench_editor";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    ~Workspace() { QDir(QString::fromStdString(dir)).removeRecursively(); }

    // A tone with a slow sweep, different per channel.
    void writeInput(const std::string& path) const {
        FILE* f = fopen(path.c_str(), "wb");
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
        for (int64_t frame = 0; frame < int64_t(kSeconds) * kRate; frame += kChunkFrames) {
            for (int i = 0; i < kChunkFrames; ++i) {
                const double t = double(frame + i) / kRate;
                for (int c = 0; c < kChannels; ++c)
                    chunk[static_cast<size_t>(i) * kChannels + c] =
                        static_cast<int16_t>(std::lrint(9000.0 * std::sin(2 * M_PI * (440.0 + 110 * c) * t)));
            }
            fwrite(chunk.data(), sizeof(int16_t), chunk.size(), f);
        }
        fclose(f);
        // The input on the disk before anything is timed, so that its
        // write-back does not fall into one side's time.
        ::sync();
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// Resets the peak resident size so that VmHWM measures from here.
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// An editor opened on a fresh copy of the hour, with the minute selected.
std::unique_ptr<Edit> openWithCut(const std::string& path) {
    auto edit = std::make_unique<Edit>();
    Edit* e = edit.get();
    QObject::connect(e, &Edit::NewPlayFile, e, [e](const QString& p) { e->newfileselected(p, 0); });
    e->newfileselected(QString::fromStdString(path), 0);
    if (!e->m_currentEntry || !e->m_currentEntry->parts) return nullptr;
    const int fpu = kRate / ENVELOPE_UNITS_PER_SECOND;
    e->env->selStart = kCutStart * ENVELOPE_UNITS_PER_SECOND;
    e->env->selEnd = kCutEnd * ENVELOPE_UNITS_PER_SECOND;
    e->m_currentEntry->parts[0].start = int64_t(e->env->selStart) * fpu;
    e->m_currentEntry->parts[0].end = int64_t(e->env->selEnd) * fpu;
    return edit;
}

void BM_RenderVexa(benchmark::State& state) {
    Workspace& w = workspace();
    const std::string path = w.dir + "/render.wav";
    w.writeInput(path);
    auto edit = openWithCut(path);
    if (!edit) {
        state.SkipWithError("the editor could not open the file");
        return;
    }
    for (auto _ : state) {
        FileToPublish source;
        std::memset(&source, 0, sizeof source);
        std::memcpy(source.path, edit->m_currentEntry->path, PUBLISH_PATH_CHARS);
        source.parts = new PublishPart[2]{{0, int64_t(kCutStart) * kRate}, {int64_t(kCutEnd) * kRate, int64_t(kSeconds) * kRate}};
        source.partCount = 2;
        initpublish setup;
        std::memset(&setup, 0, sizeof setup);
        setup.fileCount = 1;
        setup.files = &source;
        QFile target(QString::fromStdString(w.dir + "/vexa_out.wav"));
        const double start = now();
        const bool ok = edit->helper_publishToFile(target, setup);
        state.SetIterationTime(now() - start);
        ReleaseFileToPublish(&source);
        if (!ok) state.SkipWithError("render failed");
        QFile::remove(target.fileName());
    }
    edit.reset();
    QFile::remove(QString::fromStdString(path));
}

void runSox(benchmark::State& state) {
    Workspace& w = workspace();
    const std::string path = w.dir + "/sox_in.wav";
    const std::string out = w.dir + "/sox_out.wav";
    w.writeInput(path);
    for (auto _ : state) {
        const double start = now();
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("sox", "sox", path.c_str(), out.c_str(), "trim", "0", "=1800", "=1860", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        state.SetIterationTime(now() - start);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("sox failed");
        std::remove(out.c_str());
    }
    std::remove(path.c_str());
}

void BM_EditVexa(benchmark::State& state) {
    Workspace& w = workspace();
    const std::string path = w.dir + "/edit.wav";
    w.writeInput(path);
    auto edit = openWithCut(path);
    if (!edit) {
        state.SkipWithError("the editor could not open the file");
        return;
    }
    for (auto _ : state) {
        resetPeak();
        const long idle = statusKb("VmRSS:");
        const double start = now();
        edit->on_DelAction();
        state.SetIterationTime(now() - start);
        const long peak = statusKb("VmHWM:");
        state.counters["peak_mb_above_idle"] = double(peak - idle) / 1024.0;
        if (!edit->m_currentEntry || edit->m_currentEntry->totalFrames != (kSeconds - (kCutEnd - kCutStart)) * kRate)
            state.SkipWithError("the edit did not delete the minute");
    }
    edit.reset();
    QFile::remove(QString::fromStdString(path));
}

}  // namespace

BENCHMARK(BM_RenderVexa)->Name("delete_1min_of_1h/vexa")->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(runSox)->Name("delete_1min_of_1h/sox")->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EditVexa)->Name("delete_1min_edit_stacks/vexa")->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(runSox)->Name("delete_1min_edit_stacks/sox")->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
