// Peak memory of tools/vexa-engine sending a WAVE file as an L16 stereo
// RTP stream as fast as it can, for a 10 s and a 1 h input. The driver
// reads its input block by block, so both runs should peak alike:
//   driver_peak_memory/vexa: the 1 h input;
//   driver_peak_memory/input10s: the 10 s input.
// The figure compared is the peak resident set in MB (reported as the
// iteration's time in seconds, so the printed ratio input10s/vexa is the
// 10 s peak over the 1 h peak: 1.0 when memory does not grow with the
// input). The hour takes a few minutes: the driver feeds 256-frame blocks
// and waits for the encoder, as the capture entry needs.
// The real-time send of the same inputs (the first seconds of each), which
// the controller carries with the input on a virtual device that reads its
// file as it plays, is compared the same way:
//   driver_send_peak_memory/vexa: 5 s of the 1 h input;
//   driver_send_peak_memory/input10s: 5 s of the 10 s input.
// Counters: peak_rss_mb, cpu_seconds and input_seconds of each run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr double kShortSeconds = 10;
constexpr double kLongSeconds = 3600;
constexpr double kKilobytesPerMegabyte = 1024;
constexpr double kMicrosPerSecond = 1e6;
constexpr uint32_t kWavHeaderBytes = 44;
constexpr double kSendSeconds = 5;

std::string tempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void put(std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 16-bit stereo WAVE file of silence; its audio is a hole in the file,
// so even the hour takes no disk space.
std::string silenceFile(double seconds) {
    const std::string path = tempFolder() + "/vexa-bench-driver-" + std::to_string(static_cast<int>(seconds)) + "s.wav";
    const uint32_t dataBytes = static_cast<uint32_t>(seconds * kRate) * kChannels * kBytesPerSample;
    std::string header = "RIFF";
    put(header, dataBytes + kWavHeaderBytes - 8, 4);
    header += "WAVEfmt ";
    put(header, 16, 4);
    put(header, 1, 2);
    put(header, kChannels, 2);
    put(header, kRate, 4);
    put(header, kRate * kChannels * kBytesPerSample, 4);
    put(header, kChannels * kBytesPerSample, 2);
    put(header, 8 * kBytesPerSample, 2);
    header += "data";
    put(header, dataBytes, 4);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::string();
    const bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
                    ftruncate(fileno(f), static_cast<off_t>(kWavHeaderBytes) + dataBytes) == 0;
    std::fclose(f);
    return ok ? path : std::string();
}

std::string stationFile() {
    const std::string path = tempFolder() + "/vexa-bench-driver-stations.csv";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return std::string();
    std::fputs("profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
               "l16,127.0.0.1:9,rtp,L16,stereo,48000,1536000\n",
               f);
    std::fclose(f);
    return path;
}

struct Usage {
    bool ok = false;
    double peakMb = 0;
    double cpuSeconds = 0;
};

// A UDP socket on a free loopback port that takes the datagrams of a send
// (and keeps the sender from binding that port itself); closed with the
// object.
class UdpSink {
public:
    UdpSink() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port = ntohs(a.sin_port);
    }
    ~UdpSink() {
        if (fd >= 0) close(fd);
    }
    UdpSink(const UdpSink&) = delete;
    UdpSink& operator=(const UdpSink&) = delete;
    int port = 0;

private:
    int fd = -1;
};

// Runs the driver on the input, sending to `sendTo` (HOST:PORT), its output
// thrown away; peak memory and CPU. With `realTime` the first kSendSeconds
// of the input are sent in real time; else the whole input as fast as it
// can (a run that sends nowhere encodes nothing).
Usage runDriver(const std::string& input, const std::string& sendTo, bool realTime) {
    Usage u;
    const std::string stations = stationFile();
    if (input.empty() || stations.empty()) return u;
    std::vector<std::string> args = {VEXA_DRIVER_PATH, "--stations", stations, "--station", "l16", "--input", input,
                                     "--send-to", sendTo};
    if (realTime) {
        args.insert(args.end(), {"--seconds", std::to_string(kSendSeconds)});
    } else {
        args.push_back("--fast");
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return u;
    int status = 0;
    rusage r{};
    if (wait4(pid, &status, 0, &r) != pid) return u;
    u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    u.peakMb = static_cast<double>(r.ru_maxrss) / kKilobytesPerMegabyte;
    u.cpuSeconds = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                   static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / kMicrosPerSecond;
    return u;
}

// `realTimeSend`: a real-time send to a UDP sink instead of a --fast run.
void peakMemory(benchmark::State& state, double seconds, bool realTimeSend) {
    const std::string input = silenceFile(seconds);
    Usage u;
    for (auto _ : state) {
        UdpSink sink;
        u = sink.port > 0 ? runDriver(input, "127.0.0.1:" + std::to_string(sink.port), realTimeSend) : Usage();
        if (!u.ok) {
            state.SkipWithError("the driver failed");
            break;
        }
        state.SetIterationTime(u.peakMb);
    }
    state.counters["peak_rss_mb"] = u.peakMb;
    state.counters["cpu_seconds"] = u.cpuSeconds;
    state.counters["input_seconds"] = seconds;
    if (!input.empty()) std::remove(input.c_str());
}


void DriverPeakMemoryLong(benchmark::State& state) { peakMemory(state, kLongSeconds, false); }
void DriverPeakMemoryShort(benchmark::State& state) { peakMemory(state, kShortSeconds, false); }
void DriverSendPeakMemoryLong(benchmark::State& state) { peakMemory(state, kLongSeconds, true); }
void DriverSendPeakMemoryShort(benchmark::State& state) { peakMemory(state, kShortSeconds, true); }

}  // namespace

// In seconds, so the printed figure is the peak in MB.
BENCHMARK(DriverPeakMemoryLong)
    ->Name("driver_peak_memory/vexa")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(DriverPeakMemoryShort)
    ->Name("driver_peak_memory/input10s")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(DriverSendPeakMemoryLong)
    ->Name("driver_send_peak_memory/vexa")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(DriverSendPeakMemoryShort)
    ->Name("driver_send_peak_memory/input10s")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
