// vexa-engine: the engine driven from the command line, for tests and
// benchmarks.
#include <cstdio>
#include <string>

#include "DriverConvert.h"
#include "EngineDriver.h"
#include "EngineDriverOptions.h"

namespace {
constexpr int kExitBadArguments = 2;
}

int main(int argc, char** argv) {
    EngineDriverOptions options;
    std::string error;
    if (!ParseEngineDriverOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vexa-engine: %s\n%s", error.c_str(), EngineDriverUsage());
        return kExitBadArguments;
    }
    if (options.help) {
        std::fputs(EngineDriverUsage(), stdout);
        return 0;
    }
    if (!options.convertFile.empty()) {
        std::string folder = ".";
        const size_t slash = options.recordFile.rfind('/');
        if (slash != std::string::npos) folder = options.recordFile.substr(0, slash);
        const int code = RunDriverConvert(options.convertFile, folder, error);
        if (code != 0) std::fprintf(stderr, "vexa-engine: %s\n", error.c_str());
        return code;
    }
    EngineDriver driver;
    int code = driver.Run(options, error);
    if (code != 0) std::fprintf(stderr, "vexa-engine: %s\n", error.c_str());
    return code;
}
