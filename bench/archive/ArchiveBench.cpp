// The send phase of a 100 MB file to the archive service (the Python test
// service on 127.0.0.1, HTTPS with a test CA): the upload driver
// (tools/vexa-upload --archive, codec wave, so the rendered file is the
// source's size) in chunks of 16 KiB, against one `curl --data-binary`
// POST of the same file to the same service. Each side's wall time of the
// transfer alone (the driver reports it after rendering); throughput ratio
// = curl time / driver time. The driver's chunks must share one connection.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "FileServerPeers.h"
#include "PeerProcess.h"

namespace {

// 100 MB of stereo 16-bit WAVE at 48 kHz.
constexpr double kFileBytes = 100e6;
constexpr double kSeconds = kFileBytes / (48000.0 * 2 * 2);

struct Rig {
    std::string dir, root, source, password, log;
    int port = 0;
    vexatest::PeerProcess server;
    bool ok = false;

    Rig() {
        dir = vexatest::makeTempDir("vexa-archive-bench");
        root = dir + "/service";
        source = dir + "/take1.wav";
        password = dir + "/password";
        log = root + "/requests.log";
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
        setenv("SSL_CERT_FILE", (dir + "/testca.pem").c_str(), 1);
        port = vexatest::freePort(vexatest::Proto::Tcp);
        ok = vexatest::runCommand("mkdir -p '" + root + "' '" + dir + "/tmp'") == 0 && vexatest::writeFile(password, "p") &&
             vexatest::writeFile(root + "/config.json",
                                 "{\"login\": {\"id\": \"L1\"}, \"transaction\": \"T1\"}") &&
             vexatest::runCommand("sox -n -r 48000 -c 2 -b 16 '" + source + "' synth " + std::to_string(kSeconds) +
                                  " sine 440 gain -6") == 0 &&
             vexatest::makeTestCertificates(dir, "testca", "server") &&
             server.start({"python3", std::string(VEXA_BENCH_SOURCE_DIR) + "/tests/upload/archive_server.py", "--port",
                           std::to_string(port), "--cert", dir + "/server.pem", "--key", dir + "/server.key",
                           "--root", root, "--log", log},
                          dir + "/server.out") &&
             vexatest::waitForPort(port, vexatest::Proto::Tcp, 20000);
    }
    ~Rig() {
        server.stop();
        vexatest::runCommand("rm -rf '" + dir + "'");
    }

    long long received() const { return fileSize(root + "/chunks.bin"); }
    long long sourceBytes() const { return fileSize(source); }
    static long long fileSize(const std::string& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        return in ? static_cast<long long>(in.tellg()) : -1;
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port) + "/svc/"; }
    void reset() const { vexatest::runCommand("rm -f '" + root + "/chunks.bin' '" + log + "'"); }

    // Client ports of the chunk requests in the log.
    std::set<std::string> chunkConnections() const {
        std::set<std::string> ports;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("/svc/Upload/") == std::string::npos) continue;
            const size_t at = line.find("\"client\": ");
            if (at != std::string::npos) ports.insert(line.substr(at + 10, line.find_first_of(",}", at) - at - 10));
        }
        return ports;
    }
};

Rig& rig() {
    static Rig instance;
    return instance;
}

void driver(benchmark::State& state) {
    Rig& r = rig();
    if (!r.ok) return state.SkipWithError("service or source missing");
    const std::string tool = std::string(VEXA_BENCH_BINARY_DIR) + "/bin/vexa-upload";
    for (auto _ : state) {
        r.reset();
        std::string out;
        const int rc = vexatest::runCommand("'" + tool + "' --file '" + r.source + "' --archive '" + r.base() +
                                                "' --user u --password-file '" + r.password + "' --codec wave",
                                            &out);
        const size_t at = out.find("Transfer time: ");
        if (rc != 0 || at == std::string::npos) return state.SkipWithError(out.c_str());
        if (r.chunkConnections().size() != 1) return state.SkipWithError("chunks used more than one connection");
        // The rendered WAVE: every sample of the source behind its header.
        if (r.received() < kFileBytes)
            return state.SkipWithError(("driver: " + std::to_string(r.received()) + " bytes arrived").c_str());
        state.SetIterationTime(std::atof(out.c_str() + at + 15));
    }
    state.counters["MB/s"] = benchmark::Counter(kFileBytes / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void curlPeer(benchmark::State& state) {
    Rig& r = rig();
    if (!r.ok) return state.SkipWithError("service or source missing");
    for (auto _ : state) {
        r.reset();
        const auto start = std::chrono::steady_clock::now();
        std::string out;
        const int rc = vexatest::runCommand("curl -fsS -o /dev/null --cacert '" + r.dir + "/testca.pem' -H "
                                            "'Content-Type: application/octet-stream' --data-binary @'" + r.source +
                                            "' '" + r.base() + "Upload/L1/T1' 2>&1",
                                            &out);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (rc != 0) return state.SkipWithError(("curl failed: " + out).c_str());
        if (r.received() != r.sourceBytes())
            return state.SkipWithError(("curl: " + std::to_string(r.received()) + " of " +
                                        std::to_string(r.sourceBytes()) + " bytes arrived")
                                           .c_str());
        state.SetIterationTime(took.count());
    }
    state.counters["MB/s"] = benchmark::Counter(kFileBytes / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("archive_100mb/vexa", driver)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("archive_100mb/curl", curlPeer)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
