/*
 * Runs a Python script as a child process that places the calls, and reads its results from the
 * log that process leaves. The log lies in a temporary directory made with the object, so start
 * comes first, then wait, and the report is complete once the process has ended.
 */
#include "SecondCallers.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vexatest {

SecondCallers::SecondCallers() : dir_(makeTempDir("vexa-callers")) {}

bool SecondCallers::start(const std::string& host, int port, const std::vector<int>& delaysMs, int spacingMs) {
    std::vector<std::string> arguments = {"python3", sourceDir() + "/tests/support/second_callers.py", "--spacing",
                                          std::to_string(spacingMs), host, std::to_string(port)};
    for (int delay : delaysMs) arguments.push_back(std::to_string(delay));
    return process_.start(arguments, dir_ + "/second_callers.log");
}

std::vector<double> SecondCallers::answerTimesMs() const {
    std::vector<double> times;
    std::istringstream lines(report());
    for (std::string line; std::getline(lines, line);)
        for (const char* key : {"invite_ms=", "cancel_ms="}) {
            const size_t at = line.find(key);
            if (at != std::string::npos) times.push_back(std::atof(line.c_str() + at + std::strlen(key)));
        }
    return times;
}

}  // namespace vexatest
