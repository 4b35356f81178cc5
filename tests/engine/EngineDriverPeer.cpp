/*
 * Helpers that run the driver program for tests in two ways: to completion through a shell
 * command, or in the background as a receiver that is handed back once it holds its UDP port. Tone
 * files go in as input, and play-out files and key=value text are read back as evidence of what it
 * did. The collector is the other end of a stream: its own thread stores datagrams under a mutex
 * while the test waits for silence and then takes them.
 */
#include "EngineDriverPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

#include "PeerProcess.h"

namespace drivertest {
namespace {

constexpr int kReceiveBuffer = 32 * 1024 * 1024;
constexpr int kPortAttempts = 5;

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Little-endian, low byte first; a negative sample keeps its two's complement bits, so -2 becomes
// FE FF.
void put16(std::string& s, int v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Single quotes keep the shell from expanding anything; a quote inside closes the string, adds an
// escaped one and reopens it, so it's becomes 'it'\''s'.
std::string quote(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

std::string DriverPath() { return vexatest::binaryDir() + "/bin/vexa-engine"; }

bool ListeningDriver::start(const std::string& dir, const std::vector<std::string>& args, int chosen) {
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        // Only the first attempt uses the chosen port; port and log are overwritten on each
        // attempt, so sendTo() and output() refer to the latest one.
        port = attempt == 0 && chosen > 0 ? chosen : vexatest::freePort(vexatest::Proto::Udp);
        std::vector<std::string> argv{DriverPath(), "--listen", std::to_string(port), "--stats"};
        argv.insert(argv.end(), args.begin(), args.end());
        log = dir + "/receiver-" + std::to_string(port) + ".log";
        process = std::make_unique<vexatest::PeerProcess>();
        // A failed launch ends the attempts, as another port would not help.
        if (!process->start(argv, log)) return false;
        // Another test may take a port between the probe and the bind.
        if (process->waitUntilHolding(port, vexatest::Proto::Udp, kDriverStartMs)) return true;
        process->stop();
    }
    return false;
}

bool WaitForPlayOut(const std::string& wav, double seconds, int rate, int channels) {
    constexpr std::uintmax_t kHeaderBytes = 44;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDriverStartMs);
    // For 0.2 s at 48000 Hz stereo this is 44 + 9600 * 2 * 4 = 76844 bytes.
    const auto wanted = kHeaderBytes + static_cast<std::uintmax_t>(seconds * rate) * channels * 4;
    std::error_code error;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::uintmax_t size = std::filesystem::file_size(wav, error);
        // The file may not exist yet, so an error just means polling again.
        if (!error && size >= wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool WriteToneWav(const std::string& path, int rate, int channels, double seconds, double frequency,
                  double amplitude) {
    int frames = static_cast<int>(seconds * rate);
    std::string data;
    data.reserve(static_cast<size_t>(frames) * channels * 2);
    for (int f = 0; f < frames; ++f) {
        double v = amplitude * std::sin(2 * M_PI * frequency * f / rate);
        // Amplitudes up to 1 fit 16 bits; 0.25 peaks at 8192.
        int s = static_cast<int>(std::lround(v * 32767));
        for (int c = 0; c < channels; ++c) put16(data, s);
    }
    std::string file = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36.
    put32(file, static_cast<uint32_t>(36 + data.size()));
    file += "WAVEfmt ";
    put32(file, 16);
    put16(file, 1);
    put16(file, channels);
    put32(file, static_cast<uint32_t>(rate));
    put32(file, static_cast<uint32_t>(rate * channels * 2));
    put16(file, channels * 2);
    put16(file, 16);
    file += "data";
    put32(file, static_cast<uint32_t>(data.size()));
    file += data;
    return vexatest::writeFile(path, file);
}

int RunDriver(const std::vector<std::string>& args, std::string* output) {
    std::string command = quote(DriverPath());
    for (const std::string& a : args) command += " " + quote(a);
    return vexatest::runCommand(command, output);
}

long long StatValue(const std::string& output, const std::string& key) {
    const std::string text = StatText(output, key);
    return text.empty() ? -1 : std::atoll(text.c_str());
}

std::string StatText(const std::string& output, const std::string& key) {
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return std::string();
}

UdpCollector::UdpCollector(std::function<void(const uint8_t*, int)> onArrival) : seen(std::move(onArrival)) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    int size = kReceiveBuffer;
    // The forced size may exceed the system limit but needs privilege; otherwise the ordinary
    // option is used, which the system caps.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname then reads back.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    boundPort = ntohs(a.sin_port);
    // Quiet time counts from construction until something arrives.
    lastArrivalMs = nowMs();
    reader = std::thread([this] { run(); });
}

UdpCollector::~UdpCollector() {
    // The reader notices the flag within about one 20 ms poll; the socket is closed only after the
    // join, so the thread never polls a closed descriptor.
    stopping = true;
    reader.join();
    close(fd);
}

void UdpCollector::run() {
    std::vector<uint8_t> buffer(65536);
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) continue;
        // Called before the lock is taken, so the callback may call Take() without deadlock, but
        // this datagram is not in the result yet.
        if (seen) seen(buffer.data(), static_cast<int>(n));
        std::lock_guard<std::mutex> guard(lock);
        received.emplace_back(buffer.begin(), buffer.begin() + n);
        lastArrivalMs = nowMs();
        ++arrived;
    }
}

void UdpCollector::WaitQuiet(int quietMs, int timeoutMs) {
    long long start = nowMs();
    while (nowMs() - start < timeoutMs && nowMs() - lastArrivalMs < quietMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool UdpCollector::send(int port, const Datagram& datagram) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    return sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(datagram.size());
}

// Swapping empties the store, so each datagram is handed out once; count() keeps its total.
std::vector<Datagram> UdpCollector::Take() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Datagram> out;
    out.swap(received);
    return out;
}

}  // namespace drivertest
