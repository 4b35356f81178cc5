#include "SipAgentAddress.h"

#include "ZEZOZ.h"
#include "livelib.h"
#include "zuze2lib.h"

std::string SipAgentAddress(livelib* engine) {
    ZEZOZ* agent = engine ? engine->body()->sipAgent() : nullptr;
    if (!agent) return std::string();
    char address[256] = {};
    const int port = agent->ListeningAddress(address, sizeof address);
    if (port <= 0) return std::string();
    std::string host = address;
    // A socket bound to every address is reached at the agent's own address.
    if (host.empty() || host == "0.0.0.0") host = agent->localAddress;
    return host + ":" + std::to_string(port);
}
