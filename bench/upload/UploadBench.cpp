// The transfer phase of one hour of stereo 16-bit WAVE at 48 kHz, sent by
// the upload driver (tools/vexa-upload, codec wave: the rendered file is the
// same size as the source) and by `curl -T` of the same file, to the same
// servers on 127.0.0.1: vsftpd plain and with explicit TLS, and sshd.
// Each side's wall time of the transfer alone (the driver reports it after
// rendering); throughput ratio = curl time / driver time (goal >= 0.9).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FileServerPeers.h"
#include "PeerProcess.h"

namespace {

constexpr int kSeconds = 3600;
constexpr double kFileBytes = 3600.0 * 48000 * 2 * 2;

enum class Server { Ftp, Ftpes, Sftp };

// Servers and the source file, made once for every case.
struct Rig {
    std::string dir, folder, relative, source, password;
    vexatest::VsftpdPeer plain, tls;
    vexatest::SshdPeer sshd;
    bool ok = false;

    Rig() {
        if (!vexatest::ensureTestLogin()) return;
        dir = vexatest::makeTempDir("vexa-upload-bench");
        vexatest::runCommand("chmod 755 '" + dir + "' && mkdir -p '" + dir + "/plain' '" + dir + "/tls' && chmod 755 '" +
                             dir + "/plain' '" + dir + "/tls'");
        folder = vexatest::makeLoginFolder("vexa-upload-bench");
        relative = folder.substr(std::string("/home/").size() + std::string(vexatest::kTestLogin).size() + 1);
        source = dir + "/take1.wav";
        password = dir + "/password";
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("SSL_CERT_FILE", (dir + "/testca.pem").c_str(), 1);
        ok = vexatest::writeFile(password, vexatest::kTestLoginPassword) &&
             vexatest::runCommand("sox -n -r 48000 -c 2 -b 16 '" + source + "' synth " + std::to_string(kSeconds) +
                                  " sine 440 gain -6") == 0 &&
             vexatest::makeTestCertificates(dir, "testca", "server") && vexatest::makeHostKey(dir + "/hostkey") &&
             plain.start(dir + "/plain", "", "", {false, 0}) &&
             tls.start(dir + "/tls", dir + "/server.pem", dir + "/server.key") && sshd.start(dir, dir + "/hostkey");
    }
    ~Rig() { vexatest::runCommand("rm -rf '" + dir + "' '" + folder + "'"); }

    std::string url(Server server) const {
        switch (server) {
        case Server::Ftp: return "ftp://127.0.0.1:" + std::to_string(plain.port()) + "/" + relative;
        case Server::Ftpes: return "ftpes://127.0.0.1:" + std::to_string(tls.port()) + "/" + relative;
        case Server::Sftp: return "sftp://127.0.0.1:" + std::to_string(sshd.port()) + "/" + relative;
        }
        return {};
    }
};

Rig& rig() {
    static Rig instance;
    return instance;
}

void driver(benchmark::State& state, Server server) {
    Rig& r = rig();
    if (!r.ok) return state.SkipWithError("servers or source missing");
    const std::string tool = std::string(VEXA_BENCH_BINARY_DIR) + "/bin/vexa-upload";
    for (auto _ : state) {
        std::string out;
        const int rc = vexatest::runCommand("'" + tool + "' --file '" + r.source + "' --url '" + r.url(server) +
                                                "' --user " + vexatest::kTestLogin + " --password-file '" +
                                                r.password + "' --codec wave",
                                            &out);
        const size_t at = out.find("Transfer time: ");
        if (rc != 0 || at == std::string::npos) return state.SkipWithError(out.c_str());
        state.SetIterationTime(std::atof(out.c_str() + at + 15));
    }
    state.counters["MB/s"] = benchmark::Counter(kFileBytes / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void curlPeer(benchmark::State& state, Server server) {
    Rig& r = rig();
    if (!r.ok) return state.SkipWithError("servers or source missing");
    std::string options;
    std::string url = r.url(server) + "/take1.wav";
    if (server == Server::Ftpes) {
        options = "--ssl-reqd --cacert '" + r.dir + "/testca.pem' ";
        url = "ftp" + url.substr(5);
    }
    if (server == Server::Sftp) {
        options = "-k ";
        url = "sftp://127.0.0.1:" + std::to_string(r.sshd.port()) + "/~/" + r.relative + "/take1.wav";
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = vexatest::runCommand("curl -sS " + options + "-u " + vexatest::kTestLogin + ":" +
                                            vexatest::kTestLoginPassword + " -T '" + r.source + "' '" + url + "'");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (rc != 0) return state.SkipWithError("curl failed");
        state.SetIterationTime(took.count());
    }
    state.counters["MB/s"] = benchmark::Counter(kFileBytes / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        Server server;
    } cases[] = {{"ftp_1h_wave", Server::Ftp}, {"ftpes_1h_wave", Server::Ftpes}, {"sftp_1h_wave", Server::Sftp}};
    for (const auto& c : cases) {
        const Server server = c.server;
        benchmark::RegisterBenchmark((std::string(c.name) + "/vexa").c_str(),
                                     [server](benchmark::State& state) { driver(state, server); })
            ->UseManualTime()
            ->Iterations(2)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark((std::string(c.name) + "/curl").c_str(),
                                     [server](benchmark::State& state) { curlPeer(state, server); })
            ->UseManualTime()
            ->Iterations(2)
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
