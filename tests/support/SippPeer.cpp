#include "SippPeer.h"

#include <cstdio>
#include <cstdlib>

#include "SipMessageText.h"

namespace vexatest {

namespace {

constexpr const char* kSeparator = "-----------------------------------------------";
constexpr int kPortAttempts = 3;
constexpr int kStartTimeoutMs = 30000;  // sipp starts slowly on a loaded machine

// The time of day in seconds a trace separator line ends with
// ("----- 2026-12-16 21:24:41.590032"), negative when it has none.
double traceTime(const std::string& line) {
    const size_t space = line.rfind(' ');
    if (space == std::string::npos) return -1;
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(line.c_str() + space + 1, "%d:%d:%lf", &h, &m, &s) != 3) return -1;
    return h * 3600.0 + m * 60.0 + s;
}

}  // namespace

std::string SippMessage::startLine() const { return SipStartLine(text); }

std::string SippMessage::header(const std::string& name) const { return SipHeader(text, name); }

// The body as its Content-Length gives it.
std::string SippMessage::body() const {
    std::string b = SipBody(text);
    const std::string length = header("Content-Length");
    if (!length.empty()) {
        const size_t n = std::strtoul(length.c_str(), nullptr, 10);
        if (n <= b.size()) b.resize(n);
    }
    return b;
}

SippPeer::SippPeer() { dir_ = makeTempDir("vexa-sipp"); }

SippPeer::~SippPeer() {
    process_.stop(2000);
    if (std::getenv("SIPTEST_VERBOSE") != nullptr) std::fprintf(stderr, "%s\n", log().c_str());
    if (!dir_.empty()) runCommand("rm -rf '" + dir_ + "'");
}

// A port that another program took between the probe and sipp's bind
// makes sipp end at once: it is then started again on another port.
bool SippPeer::start(const std::string& scenario, const std::string& remote, const std::vector<std::string>& extra,
                     bool tcp) {
    const Proto proto = tcp ? Proto::Tcp : Proto::Udp;
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        port_ = freePort(proto);
        std::vector<std::string> argv = {"sipp"};
        if (scenario.rfind("sn:", 0) == 0) {
            argv.push_back("-sn");
            argv.push_back(scenario.substr(3));
        } else {
            argv.push_back("-sf");
            argv.push_back(scenario);
        }
        if (!remote.empty()) argv.push_back(remote);
        for (const char* a : {"-i", "127.0.0.1", "-nostdin", "-m", "1", "-timeout", "40s", "-timeout_error",
                              "-trace_err", "-trace_msg", "-message_file"})
            argv.push_back(a);
        argv.push_back(dir_ + "/messages.log");
        argv.push_back("-error_file");
        argv.push_back(dir_ + "/errors.log");
        argv.push_back("-p");
        argv.push_back(std::to_string(port_));
        if (tcp) {
            argv.push_back("-t");
            argv.push_back("t1");
        }
        for (const auto& a : extra) argv.push_back(a);
        if (!process_.start(argv, dir_ + "/sipp.out")) return false;
        if (process_.waitUntilHolding(port_, proto, kStartTimeoutMs)) return true;
        std::fprintf(stderr, "sipp did not start on port %d:\n%s\n", port_, log().c_str());
        process_.stop(2000);
    }
    return false;
}

std::string SippPeer::instantiate(const std::string& templatePath,
                                  const std::vector<std::pair<std::string, std::string>>& values) const {
    std::string text = readFile(templatePath);
    for (const auto& [name, value] : values) {
        const std::string key = "@" + name + "@";
        for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + value.size()))
            text.replace(p, key.size(), value);
    }
    const std::string path = file("scenario.xml");
    return !text.empty() && writeFile(path, text) ? path : std::string();
}

int SippPeer::wait(int timeoutMs) { return process_.wait(timeoutMs); }

std::string SippPeer::log() const {
    return readFile(dir_ + "/sipp.out") + "\n--- errors\n" + readFile(dir_ + "/errors.log") + "\n--- messages\n" +
           readFile(dir_ + "/messages.log");
}

std::vector<SippMessage> SippPeer::messages() const {
    std::vector<SippMessage> out;
    const std::string all = readFile(dir_ + "/messages.log");
    size_t at = all.find(kSeparator);
    while (at != std::string::npos) {
        const size_t next = all.find(std::string("\n") + kSeparator, at + 1);
        const size_t lineEnd = all.find('\n', at);
        const size_t kindEnd = lineEnd == std::string::npos ? std::string::npos : all.find('\n', lineEnd + 1);
        if (kindEnd == std::string::npos) break;
        const std::string kind = all.substr(lineEnd + 1, kindEnd - lineEnd - 1);
        // The kind line is followed by one empty line, then the message.
        const size_t start = kindEnd + 2;
        const size_t end = next == std::string::npos ? all.size() : next + 1;
        if (start < end) {
            SippMessage m;
            m.received = kind.find("received") != std::string::npos;
            m.at = traceTime(all.substr(at, lineEnd - at));
            m.text = all.substr(start, end - start);
            out.push_back(m);
        }
        at = next == std::string::npos ? next : next + 1;
    }
    return out;
}

std::vector<SippMessage> SippPeer::waitForMessages(const std::function<bool(const SippMessage&)>& match, size_t count,
                                                  int timeoutMs) const {
    std::vector<SippMessage> found;
    waitUntil(
        [&] {
            found.clear();
            for (const SippMessage& m : messages())
                if (match(m)) found.push_back(m);
            return found.size() >= count;
        },
        timeoutMs);
    return found;
}

}  // namespace vexatest
