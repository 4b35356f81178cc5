#include "IcecastPeer.h"

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ScriptedServer.h"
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
        "<limits><clients>20</clients><sources>4</sources><source-timeout>10</source-timeout>"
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

std::string IcecastPeer::statusJson() const {
    std::string out;
    if (runWithTimeout("curl -s -f " + url("/status-json.xsl"), 10, &out) != 0) return std::string();
    return out;
}

}  // namespace shouttest
