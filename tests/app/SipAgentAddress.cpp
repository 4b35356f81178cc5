/*
 * Joins the host and port the engine reports; a null engine or port 0 gives empty text.
 */
#include "SipAgentAddress.h"

#include "livelib.h"

std::string SipAgentAddress(livelib* engine) {
    if (!engine) return std::string();
    char host[256] = {};
    const int port = engine->SipCallableAddress(host, sizeof host);
    if (port <= 0) return std::string();
    return std::string(host) + ":" + std::to_string(port);
}
