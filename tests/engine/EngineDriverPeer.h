// Runs tools/vexa-engine as a peer process for tests: station lists and
// tone files in a scratch folder, and a UDP socket that collects what the
// driver sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"

namespace drivertest {

using Datagram = std::vector<uint8_t>;

// Path of the built driver.
std::string DriverPath();

// How long a started driver may take to hold its port: a sanitizer build
// on a loaded machine takes tens of seconds. A driver that ends instead (a
// port another program took) is seen at once.
constexpr int kDriverStartMs = 60000;

// Waits until a driver has played `seconds` into its play-out file
// (--output or --device-output: 32-bit frames of `channels`): its engine
// runs, so a stream sent from now on meets a receiver that takes it in
// time. False when it has not within kDriverStartMs.
bool WaitForPlayOut(const std::string& wav, double seconds, int rate = 48000, int channels = 2);

// Writes a 16-bit PCM WAVE file holding a sine of `frequency` Hz at
// `amplitude` (fraction of full scale) on every channel.
bool WriteToneWav(const std::string& path, int rate, int channels, double seconds, double frequency,
                  double amplitude);

// Runs the driver with the arguments; returns its exit code and, when
// wanted, its standard output and error.
int RunDriver(const std::vector<std::string>& args, std::string* output = nullptr);

// A value of a "key=value" line of the driver's --stats output; -1 when absent.
long long StatValue(const std::string& output, const std::string& key);
// The text of such a line; empty when absent.
std::string StatText(const std::string& output, const std::string& key);

// A driver receiving on a UDP port (--listen, --stats), started before its
// sender. A port that another program took meanwhile makes it end at once:
// then it starts again on another port.
struct ListeningDriver {
    std::unique_ptr<vexatest::PeerProcess> process;
    int port = 0;
    std::string log;
    // On `chosen` when given, else on a free port; `args` follow the
    // listening ones.
    bool start(const std::string& dir, const std::vector<std::string>& args, int chosen = 0);
    std::string sendTo() const { return "127.0.0.1:" + std::to_string(port); }
    // The driver's exit code once it has played its seconds.
    int finish() { return process ? process->wait(300000) : -1; }
    std::string output() const { return vexatest::readFile(log); }
};

// Collects the datagrams arriving on a UDP port of 127.0.0.1; `onArrival`,
// when given, sees each one first, on the reading thread, as it arrives.
class UdpCollector {
public:
    explicit UdpCollector(std::function<void(const uint8_t*, int)> onArrival = {});
    ~UdpCollector();
    UdpCollector(const UdpCollector&) = delete;
    UdpCollector& operator=(const UdpCollector&) = delete;

    int port() const { return boundPort; }
    // Waits until no datagram has arrived for quietMs, at most timeoutMs.
    void WaitQuiet(int quietMs, int timeoutMs);
    std::vector<Datagram> Take();
    // Datagrams read so far.
    long long count() const { return arrived.load(); }
    // Sends a datagram from the collector's port to `port` of 127.0.0.1
    // (a sender that also takes what comes back); false when it failed.
    bool send(int port, const Datagram& datagram) const;

private:
    void run();
    int fd = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<long long> lastArrivalMs{0};
    std::atomic<long long> arrived{0};
    std::function<void(const uint8_t*, int)> seen;
    std::mutex lock;
    std::vector<Datagram> received;
    std::thread reader;
};

}  // namespace drivertest
