#include "SipMessageText.h"

#include <strings.h>

#include <cstdlib>

#include <sstream>

namespace vexatest {

std::string SipStartLine(const std::string& message) { return message.substr(0, message.find("\r\n")); }

std::string SipHeader(const std::string& message, const std::string& name) {
    const size_t end = message.find("\r\n\r\n");
    size_t line = message.find("\r\n");
    while (line != std::string::npos && line < end) {
        const size_t start = line + 2;
        const size_t next = message.find("\r\n", start);
        const std::string h = message.substr(start, next - start);
        const size_t colon = h.find(':');
        if (colon != std::string::npos && h.find_last_not_of(' ', colon - 1) + 1 == name.size() &&
            strncasecmp(h.c_str(), name.c_str(), name.size()) == 0) {
            const size_t value = h.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? std::string() : h.substr(value);
        }
        line = next;
    }
    return {};
}

int SipStatusCode(const std::string& message) {
    static const std::string kAnswerStart = "SIP/2.0 ";
    return message.compare(0, kAnswerStart.size(), kAnswerStart) == 0 ? std::atoi(message.c_str() + kAnswerStart.size())
                                                                        : 0;
}

std::string SipBody(const std::string& message) {
    const size_t end = message.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : message.substr(end + 4);
}

std::string SipAnswerTo(const std::string& request, int status) {
    return "SIP/2.0 " + std::to_string(status) + " Answer\r\nVia: " + SipHeader(request, "Via") +
           "\r\nFrom: " + SipHeader(request, "From") + "\r\nTo: " + SipHeader(request, "To") +
           "\r\nCall-ID: " + SipHeader(request, "Call-ID") + "\r\nCSeq: " + SipHeader(request, "CSeq") +
           "\r\nContent-Length: 0\r\n\r\n";
}

SdpAudio SipSdpAudio(const std::string& message) {
    static const std::string kAudioLine = "m=audio ";
    SdpAudio a;
    std::istringstream lines(SipBody(message));
    std::string line;
    bool audio = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("m=", 0) == 0) {
            audio = line.rfind(kAudioLine, 0) == 0;
            if (!audio) continue;
            a.port = std::stoi(line.substr(kAudioLine.size()));
            // After the port and the transport.
            const size_t transport = line.find(' ', kAudioLine.size());
            const size_t formats = transport == std::string::npos ? transport : line.find(' ', transport + 1);
            a.formats = formats == std::string::npos ? std::string() : line.substr(formats + 1);
        } else if (audio &&
                   (line == "a=sendrecv" || line == "a=sendonly" || line == "a=recvonly" || line == "a=inactive")) {
            a.direction = line.substr(2);
        }
    }
    return a;
}

}  // namespace vexatest
