#include "AgentPoll.h"

#include <chrono>
#include <thread>

#include "PeerProcess.h"
#include "SipContextPort.h"

namespace siptest {

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(20);
constexpr int kText = 256;

int pollOnce(ZEZOZ& agent, std::vector<int>* words) {
    char name[kText], text[kText], user[kText];
    const int word = agent.GetStatus(name, sizeof name, text, sizeof text, user, sizeof user);
    if (word != -1 && words) words->push_back(word);
    return word;
}

}  // namespace

int pollUntil(ZEZOZ& agent, int event, int timeoutMs, std::vector<int>* words) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        const int word = pollOnce(agent, words);
        if (word != -1 && eventOf(word) == event) return word;
        std::this_thread::sleep_for(kPollPeriod);
    }
    return -1;
}

void pollFor(ZEZOZ& agent, int ms, std::vector<int>* words) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollOnce(agent, words);
        std::this_thread::sleep_for(kPollPeriod);
    }
}

std::vector<int> eventsOf(const std::vector<int>& words) {
    std::vector<int> events;
    for (int w : words) events.push_back(eventOf(w));
    return events;
}

int agentPort(ZEZOZ& agent) { return vexatest::SipContextPort(agent.context); }

std::string sipTestFile(const std::string& relative) { return vexatest::sourceDir() + "/tests/sip/" + relative; }

int xmllint(const std::string& xml, std::string* report) {
    const std::string dir = vexatest::makeTempDir("vexa-xml");
    vexatest::writeFile(dir + "/body.xml", xml);
    const int code = vexatest::runCommand("xmllint --noout '" + dir + "/body.xml' 2>&1", report);
    vexatest::runCommand("rm -rf '" + dir + "'");
    return code;
}

}  // namespace siptest
