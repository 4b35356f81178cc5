#include "LinphonePeer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "HeardTone.h"

namespace vexatest {

namespace {
constexpr int kListenTimeoutMs = 10000;
constexpr int kQuitGraceMs = 3000;
constexpr int kStopGraceMs = 3000;
constexpr int kPortTries = 50;
// What "help pause" prints: the mark that every command before it was carried out.
constexpr const char* kSyncCommand = "help pause";
constexpr const char* kSyncText = "'pause' : pause the current call";
constexpr const char* kCodecList = "codec list";

std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool udpPortFree(int port) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return free;
}

// An even-odd pair of free UDP ports for RTP and RTCP; the RTP port.
int freeRtpPort() {
    for (int i = 0; i < kPortTries; ++i) {
        const int p = freePort(Proto::Udp);
        if (p > 0 && p % 2 == 0 && udpPortFree(p + 1)) return p;
    }
    return -1;
}

struct ListedCodec {
    int index;
    std::string name;
    bool on;
};

// The entries of the last "codec list" in the log: " 6: G722 (8000) disabled".
std::vector<ListedCodec> lastCodecList(const std::string& log) {
    std::vector<ListedCodec> codecs;
    const size_t from = log.rfind(kCodecList);
    if (from == std::string::npos) return codecs;
    std::istringstream lines(log.substr(from));
    std::string line;
    while (std::getline(lines, line)) {
        int index = -1;
        char name[64] = {};
        int rate = 0;
        char state[16] = {};
        if (std::sscanf(line.c_str(), " %d: %63s (%d) %15s", &index, name, &rate, state) != 4) continue;
        codecs.push_back(ListedCodec{index, name, std::strcmp(state, "enabled") == 0});
    }
    return codecs;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

LinphonePeer::LinphonePeer()
    : dir_(makeTempDir("vexa-linphone")), port_(freePort(Proto::Udp)), rtpPort_(freeRtpPort()) {}

LinphonePeer::~LinphonePeer() {
    stop();
    runCommand("rm -rf " + quoted(dir_));
}

bool LinphonePeer::start(const Setup& setup) {
    const std::string home = dir_ + "/home";
    const std::string run = dir_ + "/run";
    const std::string config = home + "/.linphonerc";
    const std::string input = dir_ + "/commands";
    runCommand("mkdir -p " + quoted(home + "/.local/share/linphone") + " " + quoted(home + "/.config") + " " +
               quoted(run));
    chmod(run.c_str(), 0700);
    // IPv4 only, SIP and media on the loopback address, no TCP or TLS
    // listener; the IPv6 migration marked done so that it keeps use_ipv6.
    writeFile(config, "[sip]\n"
                      "sip_port=" + std::to_string(port_) + "\n"
                      "sip_tcp_port=-1\nsip_tls_port=-1\n"
                      "use_ipv6=0\nipv6_migration_done=1\n"
                      "guess_hostname=0\ncontact=sip:linphone@127.0.0.1\n"
                      "bind_address=127.0.0.1\n"
                      "[rtp]\n"
                      "audio_rtp_port=" + std::to_string(rtpPort_) + "\n"
                      "bind_address=127.0.0.1\n");
    if (mkfifo(input.c_str(), 0600) != 0) return false;
    // Opened for reading and writing, the FIFO never reaches its end
    // between two commands.
    const std::string program = std::string("exec linphonec -c ") + quoted(config) + (setup.answers ? " -a" : "") +
                                " <> " + quoted(input);
    const std::vector<std::string> args = {"env",
                                           "HOME=" + home,
                                           "XDG_CONFIG_HOME=" + home + "/.config",
                                           "XDG_DATA_HOME=" + home + "/.local/share",
                                           "XDG_RUNTIME_DIR=" + run,
                                           "sh",
                                           "-c",
                                           program};
    if (!process_.start(args, dir_ + "/log") || !process_.waitUntilHolding(port_, Proto::Udp, kListenTimeoutMs))
        return false;
    command("soundcard use files");
    command("record " + dir_ + "/heard.wav");
    if (!setup.playFile.empty()) command("play " + setup.playFile);
    return chooseCodecs(setup) && sync();
}

bool LinphonePeer::chooseCodecs(const Setup& setup) {
    if (setup.codecsOn.empty() && setup.codecsOff.empty()) return true;
    if (!command(kCodecList) || !sync()) return false;
    const std::vector<ListedCodec> codecs = lastCodecList(log());
    if (codecs.empty()) return false;
    for (const ListedCodec& c : codecs) {
        if (!c.on && listed(setup.codecsOn, c.name)) command("codec enable " + std::to_string(c.index));
        if (c.on && listed(setup.codecsOff, c.name)) command("codec disable " + std::to_string(c.index));
    }
    if (!command(kCodecList) || !sync()) return false;
    for (const ListedCodec& c : lastCodecList(log()))
        if ((c.on && listed(setup.codecsOff, c.name)) || (!c.on && listed(setup.codecsOn, c.name))) return false;
    return true;
}

void LinphonePeer::stop() {
    if (!process_.running()) return;
    command("terminate");
    command("quit");
    if (process_.wait(kQuitGraceMs) == -1) process_.stop(kStopGraceMs);
}

bool LinphonePeer::command(const std::string& line) {
    // A FIFO whose reader is gone refuses to open (ENXIO): nothing blocks.
    const int fd = open((dir_ + "/commands").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    const std::string text = line + "\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

bool LinphonePeer::sync(int timeoutMs) {
    if (!command(kSyncCommand)) return false;
    return waitFor(kSyncText, ++syncs_, timeoutMs);
}

int LinphonePeer::count(const std::string& text) const {
    const std::string all = log();
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
}

bool LinphonePeer::waitFor(const std::string& text, int wanted, int timeoutMs) const {
    return waitUntil([&] { return count(text) >= wanted; }, timeoutMs);
}

std::string LinphonePeer::uri(const std::string& user) const {
    return "sip:" + user + "@127.0.0.1:" + std::to_string(port_);
}

std::vector<double> LinphonePeer::heard(int rate) const {
    const std::string raw = dir_ + "/heard.s32";
    if (runCommand("sox " + quoted(dir_ + "/heard.wav") + " -r " + std::to_string(rate) + " -c 1 -t s32 " +
                   quoted(raw)) != 0)
        return {};
    const std::string bytes = readFile(raw);
    std::vector<int32_t> samples(bytes.size() / sizeof(int32_t));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int32_t));
    return firstChannel(samples, 1);
}

}  // namespace vexatest
