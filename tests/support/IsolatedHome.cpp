#include "IsolatedHome.h"

#include <cstdlib>
#include <sys/stat.h>

#include "PeerProcess.h"

namespace vexatest {

namespace {

const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
const char* const kFolders[] = {"", "/config", "/data", "/cache", "/runtime"};

}  // namespace

IsolatedHome::IsolatedHome(const std::string& prefix) : path_(makeTempDir(prefix)) {
    for (const char* name : kVariables) {
        const char* old = std::getenv(name);
        saved_.push_back({name, {old != nullptr, old ? old : ""}});
    }
    for (const char* folder : kFolders) mkdir((path_ + folder).c_str(), 0700);
    enter();
}

IsolatedHome::~IsolatedHome() {
    for (const auto& [name, old] : saved_) {
        if (old.first)
            setenv(name.c_str(), old.second.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    if (!path_.empty()) runCommand("chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'");
}

void IsolatedHome::enter() const {
    for (size_t i = 0; i < sizeof(kVariables) / sizeof(kVariables[0]); ++i)
        setenv(kVariables[i], (path_ + kFolders[i]).c_str(), 1);
}

}  // namespace vexatest
