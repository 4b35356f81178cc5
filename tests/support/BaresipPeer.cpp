#include "BaresipPeer.h"

#include <dirent.h>

#include <vector>

namespace vexatest {

namespace {
constexpr int kListenTimeoutMs = 10000;
constexpr int kStopGraceMs = 5000;
}  // namespace

BaresipPeer::BaresipPeer(double toneHz)
    : dir_(makeTempDir("vexa-baresip")),
      port_(freePort(Proto::Udp)),
      rtpPort_(freePort(Proto::Udp)),
      toneHz_(toneHz) {}

BaresipPeer::~BaresipPeer() {
    stop();
    runCommand("rm -rf '" + dir_ + "'");
}

bool BaresipPeer::start(bool answering, const std::string& uri) {
    const std::string me = "sip:bob@127.0.0.1:" + std::to_string(port_);
    writeFile(dir_ + "/config",
              "poll_method epoll\n"
              "sip_listen 127.0.0.1:" + std::to_string(port_) + "\n"
              "audio_player aubridge,vexa\n"
              "audio_source ausine," + std::to_string(static_cast<int>(toneHz_)) + "\n"
              "audio_alert aubridge,vexa\n"
              "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n"
              "module_path /usr/lib/baresip/modules\n"
              "module g722.so\nmodule ausine.so\nmodule aubridge.so\nmodule sndfile.so\n"
              "module_app account.so\nmodule_app menu.so\n"
              "snd_path " + dir_ + "/snd\n"
              "rtp_ports " + std::to_string(rtpPort_) + "-" + std::to_string(lastRtpPort()) + "\n");
    writeFile(dir_ + "/accounts", "<" + me + ">;regint=0" + (answering ? ";answermode=auto" : "") + "\n");
    writeFile(dir_ + "/contacts", "");
    runCommand("mkdir -p '" + dir_ + "/snd'");
    std::vector<std::string> args = {"baresip", "-f", dir_, "-s", "-4"};
    if (!answering) args.insert(args.end(), {"-e", "/dial " + uri});
    return process_.start(args, dir_ + "/log") && process_.waitUntilHolding(port_, Proto::Udp, kListenTimeoutMs);
}

bool BaresipPeer::startAnswering() { return start(true, std::string()); }

bool BaresipPeer::startDialling(const std::string& uri) { return start(false, uri); }

void BaresipPeer::stop() {
    if (process_.running()) process_.stop(kStopGraceMs);
}

std::string BaresipPeer::dump(const char* kind) const {
    const std::string suffix = std::string("-") + kind + ".wav";
    std::string found;
    if (DIR* d = opendir((dir_ + "/snd").c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The names carry the call's start time: the last is the newest.
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                name > found)
                found = name;
        }
        closedir(d);
    }
    return found.empty() ? std::string() : dir_ + "/snd/" + found;
}

}  // namespace vexatest
