// The driver's --events lines ("CODE<TAB>TEXT"): the controller's codes of
// a SIP session as the tests read them, and the lines taken apart.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace drivertest {

// The controller's codes as the driver prints them.
constexpr int kEventStationEnded = 0;  // the call button went off: the station ended the call
constexpr int kEventIncoming = 1;
constexpr int kEventConnecting = 2;
constexpr int kEventCallOn = 4;
constexpr int kEventAnswered = 5;
constexpr int kEventBusy = 11;
constexpr int kEventInviting = 25;
constexpr int kEventStreamUp = 50;
constexpr int kEventPeerHungUp = 101;
constexpr int kEventRegisterProgress = 110;
constexpr int kEventRegistering = 201;

struct DriverEvent {
    int code;
    std::string text;
};

// The --events lines of a driver's output, in order.
inline std::vector<DriverEvent> DriverEvents(const std::string& output) {
    std::vector<DriverEvent> out;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || line.find_first_not_of("0123456789-") < tab) continue;
        out.push_back(DriverEvent{std::stoi(line.substr(0, tab)), line.substr(tab + 1)});
    }
    return out;
}

// Their codes alone.
inline std::vector<int> DriverEventCodes(const std::string& output) {
    std::vector<int> codes;
    for (const DriverEvent& e : DriverEvents(output)) codes.push_back(e.code);
    return codes;
}

}  // namespace drivertest
