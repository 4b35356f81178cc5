#include "KamailioPeer.h"

#include <chrono>
#include <thread>

namespace vexatest {

namespace {

void replaceAll(std::string& s, const std::string& what, const std::string& with) {
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size())) s.replace(p, what.size(), with);
}

}  // namespace

KamailioPeer::KamailioPeer(const std::string& configTemplate, const std::string& settings)
    : template_(configTemplate), settings_(settings), dir_(makeTempDir("vexa-kam")) {}

KamailioPeer::~KamailioPeer() {
    process_.stop(5000);
    runCommand("rm -rf '" + dir_ + "'");
}

bool KamailioPeer::start() {
    port_ = freePort(Proto::Tcp);
    std::string cfg = readFile(template_);
    if (cfg.empty()) return false;
    replaceAll(cfg, "@PORT@", std::to_string(port_));
    replaceAll(cfg, "@CTL@", dir_ + "/ctl");
    if (!settings_.empty()) {
        const size_t routing = cfg.find("request_route");
        if (routing == std::string::npos) return false;
        cfg.insert(routing, settings_ + "\n");
    }
    if (!writeFile(dir_ + "/kamailio.cfg", cfg)) return false;
    if (!process_.start({"kamailio", "-f", dir_ + "/kamailio.cfg", "-DD", "-E", "-Y", dir_, "-P",
                         dir_ + "/kamailio.pid"},
                        dir_ + "/kamailio.log"))
        return false;
    return waitForPort(port_, Proto::Tcp, 15000);
}

std::string KamailioPeer::contacts() {
    std::string out;
    runCommand("kamcmd -s unix:" + dir_ + "/ctl ul.dump", &out);
    return out;
}

bool KamailioPeer::waitForContact(const std::string& needle, bool present, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if ((contacts().find(needle) != std::string::npos) == present) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string KamailioPeer::log() const { return process_.log(); }

}  // namespace vexatest
