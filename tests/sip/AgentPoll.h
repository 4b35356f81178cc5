// Driving a SIP agent in a test the way the controller does: the poll, the
// agent's SIP port, and the files of this suite.
#pragma once

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "ZEZOZ.h"
#include "eXosip2.h"

namespace siptest {

// The halves of a poll word.
inline int eventOf(int word) { return static_cast<int16_t>(static_cast<uint32_t>(word) & 0xFFFF); }
inline int statusOf(int word) { return word >> 16; }
inline int pollWord(int status, int event) {
    return static_cast<int>((static_cast<uint32_t>(status) << 16) | (static_cast<uint32_t>(event) & 0xFFFF));
}

// Polls every 20 ms until the low half of the word is `event`; the word,
// or -1 after timeoutMs. Every word with an event goes to *words.
int pollUntil(ZEZOZ& agent, int event, int timeoutMs = 20000, std::vector<int>* words = nullptr);
// Polls for a while.
void pollFor(ZEZOZ& agent, int ms, std::vector<int>* words = nullptr);
// The events of a list of words.
std::vector<int> eventsOf(const std::vector<int>& words);

// Runs a step of the peer that waits for the agent's answer (an offer
// within a call) on a thread of its own while the agent is polled, then
// polls 100 ms more for what the answer left; the step's result, the
// events of the poll meanwhile in *events when given.
template <typename Step>
auto whilePolled(ZEZOZ& agent, Step step, std::vector<int>* events = nullptr) -> decltype(step()) {
    std::future<decltype(step())> done = std::async(std::launch::async, std::move(step));
    std::vector<int> words;
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) pollFor(agent, 20, &words);
    pollFor(agent, 100, &words);
    if (events) *events = eventsOf(words);
    return done.get();
}

// The port the agent's SIP context listens on.
int agentPort(ZEZOZ& agent);
// "127.0.0.1:port", as sipp takes a remote.
inline std::string peerAt(int port) { return "127.0.0.1:" + std::to_string(port); }

// A file under tests/sip/ (scenarios/..., data/...).
std::string sipTestFile(const std::string& relative);

// 0 when xmllint finds the text well-formed; its messages in *report.
int xmllint(const std::string& xml, std::string* report = nullptr);

}  // namespace siptest
