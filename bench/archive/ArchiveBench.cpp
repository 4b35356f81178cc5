// The send phase of a 100 MB file to the archive service over HTTPS with a
// test CA on 127.0.0.1: the upload driver (tools/vexa-upload --archive,
// codec wave, so the rendered file is the source's size) in chunks of
// 16 KiB, against one `curl --data-binary` POST of the same file. Both send
// to the same lean stand-in of the service (LeanArchivePeer), which costs
// next to nothing per request, so that the figures are the clients'. Each
// side's wall time of the transfer alone (the driver reports it after
// rendering); throughput ratio = curl time / driver time. The driver's
// chunks must share one connection.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "FileServerPeers.h"
#include "LeanArchivePeer.h"
#include "PeerProcess.h"

namespace {

// 100 MB of stereo 16-bit WAVE at 48 kHz.
constexpr double kFileBytes = 100e6;
constexpr double kSeconds = kFileBytes / (48000.0 * 2 * 2);

struct Rig {
    std::string dir, source, password;
    LeanArchivePeer server;
    bool ok = false;

    Rig() {
        dir = vexatest::makeTempDir("vexa-archive-bench");
        source = dir + "/take1.wav";
        password = dir + "/password";
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
        setenv("SSL_CERT_FILE", (dir + "/testca.pem").c_str(), 1);
        ok = vexatest::runCommand("mkdir -p '" + dir + "/tmp'") == 0 && vexatest::writeFile(password, "p") &&
             vexatest::runCommand("sox -n -r 48000 -c 2 -b 16 '" + source + "' synth " + std::to_string(kSeconds) +
                                  " sine 440 gain -6") == 0 &&
             vexatest::makeTestCertificates(dir, "testca", "server") &&
             server.start(dir + "/server.pem", dir + "/server.key");
        if (!server.error().empty()) std::fprintf(stderr, "%s\n", server.error().c_str());
    }
    ~Rig() {
        server.stop();
        vexatest::runCommand("rm -rf '" + dir + "'");
    }

    long long sourceBytes() const {
        std::ifstream in(source, std::ios::binary | std::ios::ate);
        return in ? static_cast<long long>(in.tellg()) : -1;
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(server.port()) + "/svc/"; }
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
        r.server.reset();
        std::string out;
        const int rc = vexatest::runCommand("'" + tool + "' --file '" + r.source + "' --archive '" + r.base() +
                                                "' --user u --password-file '" + r.password + "' --codec wave",
                                            &out);
        const size_t at = out.find("Transfer time: ");
        if (rc != 0 || at == std::string::npos) return state.SkipWithError(out.c_str());
        if (r.server.uploadConnections() != 1) return state.SkipWithError("chunks used more than one connection");
        if (r.server.badRequests() != 0) return state.SkipWithError("the service could not understand a request");
        // The rendered WAVE: every sample of the source behind its header.
        if (r.server.uploadedBytes() < kFileBytes)
            return state.SkipWithError(("driver: " + std::to_string(r.server.uploadedBytes()) + " bytes arrived").c_str());
        state.SetIterationTime(std::atof(out.c_str() + at + 15));
    }
    state.counters["MB/s"] = benchmark::Counter(kFileBytes / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void curlPeer(benchmark::State& state) {
    Rig& r = rig();
    if (!r.ok) return state.SkipWithError("service or source missing");
    for (auto _ : state) {
        r.server.reset();
        const auto start = std::chrono::steady_clock::now();
        std::string out;
        const int rc = vexatest::runCommand("curl -fsS -o /dev/null --cacert '" + r.dir + "/testca.pem' -H "
                                            "'Content-Type: application/octet-stream' --data-binary @'" + r.source +
                                            "' '" + r.base() + "Upload/L1/T1' 2>&1",
                                            &out);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (rc != 0) return state.SkipWithError(("curl failed: " + out).c_str());
        if (r.server.uploadedBytes() != r.sourceBytes())
            return state.SkipWithError(("curl: " + std::to_string(r.server.uploadedBytes()) + " of " +
                                        std::to_string(r.sourceBytes()) + " bytes arrived")
                                           .c_str());
        state.SetIterationTime(took.count());
    }
    state.counters["MB/s"] = benchmark::Counter(kFileBytes / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    // A client that closes its connection early must not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::RegisterBenchmark("archive_100mb/vexa", driver)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("archive_100mb/curl", curlPeer)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
