// The send phase of a 100 MB file to the archive service over HTTPS with a
// test CA on 127.0.0.1, against two peers: a lean HTTP/1.1 stand-in of the
// service (LeanArchivePeer, next to no cost per request) and nginx offering
// HTTP/2 (NginxArchivePeer). On each peer three sides send the same file:
//   vexa  the upload driver (tools/vexa-upload --archive, codec wave, so the
//         rendered file is the source's size) in chunks of 16 KiB; its wall
//         time of the transfer alone, which it reports after rendering;
//   qnam  a bare QNetworkAccessManager loop posting the same chunks the same
//         way (BareUploadLoop), in a process of its own as the driver;
//   curl  one `curl --data-binary` POST of the whole file.
// Throughput ratio = peer time / driver time. The driver's chunks must share
// one HTTP/1.1 connection on both peers.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "BareUploadLoop.h"
#include "FileServerPeers.h"
#include "LeanArchivePeer.h"
#include "NginxArchivePeer.h"
#include "PeerProcess.h"

namespace {

// 100 MB of stereo 16-bit WAVE at 48 kHz.
constexpr double kFileBytes = 100e6;
constexpr double kSeconds = kFileBytes / (48000.0 * 2 * 2);
const char kTransferTime[] = "Transfer time: ";
const char kUploadPrefix[] = "/svc/Upload/";
// Runs the bare loop alone: the option, then base address, file and CA.
const char kBareLoopOption[] = "--bare-upload-loop";
constexpr int kBareLoopArguments = 5;

enum class Peer { Lean, Nginx };

struct Rig {
    std::string dir, source, password;
    LeanArchivePeer lean;
    vexatest::NginxArchivePeer nginx;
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
        setenv("SSL_CERT_FILE", ca().c_str(), 1);
        ok = vexatest::runCommand("mkdir -p '" + dir + "/tmp' '" + dir + "/nginx'") == 0 &&
             vexatest::writeFile(password, "p") &&
             vexatest::runCommand("sox -n -r 48000 -c 2 -b 16 '" + source + "' synth " + std::to_string(kSeconds) +
                                  " sine 440 gain -6") == 0 &&
             vexatest::makeTestCertificates(dir, "testca", "server") &&
             lean.start(dir + "/server.pem", dir + "/server.key");
        if (!lean.error().empty()) std::fprintf(stderr, "%s\n", lean.error().c_str());
        if (ok && !nginx.start(dir + "/nginx", dir + "/server.pem", dir + "/server.key")) {
            std::fprintf(stderr, "nginx did not start: %s\n", nginx.errorLog().c_str());
            ok = false;
        }
    }
    ~Rig() {
        lean.stop();
        nginx.stop();
        vexatest::runCommand("rm -rf '" + dir + "'");
    }

    std::string ca() const { return dir + "/testca.pem"; }

    long long sourceBytes() const {
        std::ifstream in(source, std::ios::binary | std::ios::ate);
        return in ? static_cast<long long>(in.tellg()) : -1;
    }

    std::string base(Peer peer) const {
        return peer == Peer::Lean ? "https://127.0.0.1:" + std::to_string(lean.port()) + "/svc/" : nginx.base();
    }

    void forget(Peer peer) {
        if (peer == Peer::Lean) lean.reset();
        else nginx.clearLog();
    }

    // What the peer received as uploads since forget(): bytes, connections,
    // and whether every upload spoke HTTP/1.1 and was understood.
    struct Received {
        long long bytes = 0;
        size_t connections = 0;
        bool clean = true;
    };
    Received received(Peer peer) const {
        Received r;
        if (peer == Peer::Lean) {
            r.bytes = lean.uploadedBytes();
            r.connections = lean.uploadConnections();
            r.clean = lean.badRequests() == 0;
            return r;
        }
        std::set<long long> connections;
        for (const auto& request : nginx.requests()) {
            if (request.method != "POST" || request.path.rfind(kUploadPrefix, 0) != 0) continue;
            r.bytes += request.length;
            connections.insert(request.connection);
            if (request.protocol != "HTTP/1.1" || request.status != 200) r.clean = false;
        }
        r.connections = connections.size();
        return r;
    }
};

Rig& rig() {
    static Rig instance;
    return instance;
}

void driver(benchmark::State& state, Peer peer) {
    Rig& r = rig();
    if (!r.ok) return state.SkipWithError("service or source missing");
    const std::string tool = std::string(VEXA_BENCH_BINARY_DIR) + "/bin/vexa-upload";
    for (auto _ : state) {
        r.forget(peer);
        std::string out;
        const int rc = vexatest::runCommand("'" + tool + "' --file '" + r.source + "' --archive '" + r.base(peer) +
                                                "' --user u --password-file '" + r.password + "' --codec wave",
                                            &out);
        const size_t at = out.find(kTransferTime);
        if (rc != 0 || at == std::string::npos) return state.SkipWithError(out.c_str());
        const Rig::Received got = r.received(peer);
        if (got.connections != 1) return state.SkipWithError("chunks used more than one connection");
        if (!got.clean) return state.SkipWithError("an upload was not understood or not sent over HTTP/1.1");
        // The rendered WAVE: every sample of the source behind its header.
        if (got.bytes < kFileBytes)
            return state.SkipWithError(("driver: " + std::to_string(got.bytes) + " bytes arrived").c_str());
        state.SetIterationTime(std::atof(out.c_str() + at + std::string(kTransferTime).size()));
    }
    state.counters["MB/s"] = benchmark::Counter(kFileBytes / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The bare loop runs in a process of its own, as the driver does: this
// program started again with kBareLoopOption.
void bareLoop(benchmark::State& state, Peer peer) {
    Rig& r = rig();
    if (!r.ok) return state.SkipWithError("service or source missing");
    for (auto _ : state) {
        r.forget(peer);
        std::string out;
        const int rc = vexatest::runCommand("'" + selfPath() + "' " + kBareLoopOption + " '" + r.base(peer) +
                                                "' '" + r.source + "' '" + r.ca() + "' 2>&1",
                                            &out);
        const size_t at = out.find(kTransferTime);
        if (rc != 0 || at == std::string::npos) return state.SkipWithError(("bare loop: " + out).c_str());
        const Rig::Received got = r.received(peer);
        if (got.connections != 1) return state.SkipWithError("bare loop: chunks used more than one connection");
        if (got.bytes != r.sourceBytes())
            return state.SkipWithError(("bare loop: " + std::to_string(got.bytes) + " bytes arrived").c_str());
        state.SetIterationTime(std::atof(out.c_str() + at + std::string(kTransferTime).size()));
    }
    state.counters["MB/s"] = benchmark::Counter(kFileBytes / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void curlPeer(benchmark::State& state, Peer peer) {
    Rig& r = rig();
    if (!r.ok) return state.SkipWithError("service or source missing");
    for (auto _ : state) {
        r.forget(peer);
        const auto start = std::chrono::steady_clock::now();
        std::string out;
        const int rc = vexatest::runCommand("curl -fsS -o /dev/null --cacert '" + r.ca() + "' -H "
                                            "'Content-Type: application/octet-stream' --data-binary @'" + r.source +
                                            "' '" + r.base(peer) + "Upload/L1/T1' 2>&1",
                                            &out);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (rc != 0) return state.SkipWithError(("curl failed: " + out).c_str());
        if (r.received(peer).bytes != r.sourceBytes())
            return state.SkipWithError(("curl: " + std::to_string(r.received(peer).bytes) + " of " +
                                        std::to_string(r.sourceBytes()) + " bytes arrived")
                                           .c_str());
        state.SetIterationTime(took.count());
    }
    state.counters["MB/s"] = benchmark::Counter(kFileBytes / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void registerCase(const char* name, Peer peer) {
    const std::string base(name);
    benchmark::RegisterBenchmark((base + "/vexa").c_str(), driver, peer)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark((base + "/qnam").c_str(), bareLoop, peer)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark((base + "/curl").c_str(), curlPeer, peer)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}

}  // namespace

// The bare loop on its own: prints its transfer time as the driver does.
int runBareLoop(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const BareUploadResult result = RunBareUploadLoop(argv[2], argv[3], argv[4]);
    if (result.seconds < 0) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    std::printf("%s%.3f s\n", kTransferTime, result.seconds);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == kBareLoopArguments && std::string(argv[1]) == kBareLoopOption) return runBareLoop(argc, argv);
    // A client that closes its connection early must not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    registerCase("archive_lean", Peer::Lean);
    registerCase("archive_nginx", Peer::Nginx);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
