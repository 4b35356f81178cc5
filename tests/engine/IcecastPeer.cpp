#include "IcecastPeer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ScriptedServer.h"
#include "ToneAnalysis.h"
#include "WaitUntil.h"

namespace shouttest {

namespace {

// icecast2 starts slowly on a loaded machine.
constexpr int kStartTimeoutMs = 60000;
// A port another program took between the probe and icecast2's bind makes
// it end at once: it is then started again on another port.
constexpr int kPortAttempts = 3;

std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

IcecastPeer::IcecastPeer(IcecastOptions o) : options(std::move(o)) {}

IcecastPeer::~IcecastPeer() { stop(); }

int runWithTimeout(const std::string& command, int seconds, std::string* output) {
    return vexatest::runCommand("timeout " + std::to_string(seconds) + " " + command, output);
}

bool IcecastPeer::start() {
    if (!vexatest::haveProgram("icecast2")) return false;
    dir = vexatest::makeTempDir("vexa-icecast");
    if (dir.empty()) return false;
    bool root = geteuid() == 0;
    std::string logDir = dir + "/log";
    mkdir(logDir.c_str(), 0777);
    chmod(dir.c_str(), 0755);
    chmod(logDir.c_str(), 0777);

    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        port_ = options.shoutcastMount.empty() ? vexatest::freePort(vexatest::Proto::Tcp) : freePortPair();
        if (port_ <= 0) return false;
        if (!writeConfig(logDir)) return false;
        std::vector<std::string> argv;
        if (root) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        argv.push_back("icecast2");
        argv.push_back("-c");
        argv.push_back(dir + "/icecast.xml");
        if (!process.start(argv, dir + "/run.log")) return false;
        if (!process.waitUntilHolding(port_, vexatest::Proto::Tcp, kStartTimeoutMs)) {
            process.stop(5000);
            continue;
        }
        if (vexatest::waitUntil([&] { return !process.running() || !statusJson().empty(); }, kStartTimeoutMs, 50))
            return process.running();
        return false;
    }
    return false;
}

bool IcecastPeer::writeConfig(const std::string& logDir) const {
    std::string shoutcast =
        options.shoutcastMount.empty() ? "" : "<shoutcast-mount>" + options.shoutcastMount + "</shoutcast-mount>";
    std::string config =
        "<icecast><location>test</location><admin>test@localhost</admin>\n"
        "<limits><clients>20</clients><sources>4</sources><source-timeout>" +
        std::to_string(options.sourceTimeoutSeconds) + "</source-timeout>"
        "<burst-size>" + std::to_string(options.burstSize) + "</burst-size></limits>\n"
        "<authentication><source-password>" + xmlEscape(options.sourcePassword) + "</source-password>"
        "<relay-password>relaypass</relay-password><admin-user>admin</admin-user>"
        "<admin-password>adminpass</admin-password></authentication>\n"
        "<hostname>127.0.0.1</hostname>\n"
        "<listen-socket><port>" + std::to_string(port_) + "</port><bind-address>127.0.0.1</bind-address>" +
        shoutcast + "</listen-socket>\n"
        "<fileserve>1</fileserve>\n"
        "<paths><basedir>/usr/share/icecast2</basedir><logdir>" + logDir + "</logdir>"
        "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
        "<logging><accesslog>-</accesslog><errorlog>-</errorlog><loglevel>3</loglevel></logging>\n"
        "<security><chroot>0</chroot></security></icecast>\n";
    const std::string configFile = dir + "/icecast.xml";
    if (!vexatest::writeFile(configFile, config)) return false;
    chmod(configFile.c_str(), 0644);
    return true;
}

void IcecastPeer::stop() {
    thaw();  // a frozen server could not end
    process.stop(5000);
    if (!dir.empty()) vexatest::runCommand("rm -rf '" + dir + "'");
    dir.clear();
}

void IcecastPeer::kill() {
    if (process.pid() > 0) ::kill(process.pid(), SIGKILL);
    process.wait(5000);
}

void IcecastPeer::freeze() {
    if (process.pid() > 0) ::kill(process.pid(), SIGSTOP);
}

void IcecastPeer::thaw() {
    if (process.pid() > 0) ::kill(process.pid(), SIGCONT);
}

std::string IcecastPeer::url(const std::string& mount) const {
    return "http://127.0.0.1:" + std::to_string(port_) + mount;
}

std::vector<std::string> IcecastPeer::complaints() const {
    std::vector<std::string> lines;
    const std::string all = log();
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        start = end + 1;
        const bool complaint = line.find("] WARN ") != std::string::npos || line.find("] EROR ") != std::string::npos;
        if (complaint && line.find("format/format_get_type Unsupported or legacy stream type") == std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

int IcecastPeer::sourceLogins(const std::string& mount) const {
    const std::string all = log();
    const std::string mark = "Source logging in at mountpoint \"" + mount + "\"";
    int count = 0;
    for (size_t at = all.find(mark); at != std::string::npos; at = all.find(mark, at + mark.size())) ++count;
    return count;
}

std::vector<int32_t> IcecastPeer::pullAudio(const std::string& mount, double seconds, int channels, int rate) const {
    const std::string file = dir + "/pulled.raw";
    std::remove(file.c_str());
    const int limit = static_cast<int>(seconds) + 20;
    runWithTimeout("ffmpeg -v error -nostdin -y -t " + std::to_string(seconds) + " -i " + url(mount) +
                       " -f s32le -acodec pcm_s32le -ac " + std::to_string(channels) + " -ar " + std::to_string(rate) +
                       " '" + file + "'",
                   limit);
    const std::string bytes = vexatest::readFile(file);
    std::vector<int32_t> samples(bytes.size() / sizeof(int32_t));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int32_t));
    return samples;
}

Heard listenTo(const IcecastPeer& icecast, const std::string& mount, double seconds, double frequency) {
    constexpr int kChannels = 2;
    constexpr int kRate = 48000;
    constexpr double kFullScale = 2147483648.0;
    const std::vector<int32_t> samples = icecast.pullAudio(mount, seconds, kChannels, kRate);
    Heard h;
    const size_t frames = samples.size() / kChannels;
    if (frames < static_cast<size_t>(kRate)) return h;
    const int32_t* last = samples.data() + (frames - kRate) * kChannels;
    h.heard = true;
    h.tone = vexatest::ToneAmplitude(last, kRate, kChannels, frequency, kRate);
    for (int i = 0; i < kRate * kChannels; ++i) h.peak = std::max(h.peak, std::fabs(last[i] / kFullScale));
    return h;
}

std::string IcecastPeer::statusJson() const {
    std::string out;
    if (runWithTimeout("curl -s -f " + url("/status-json.xsl"), 10, &out) != 0) return std::string();
    return out;
}

}  // namespace shouttest
