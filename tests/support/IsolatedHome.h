// A home of its own for one test: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR point into a new temporary folder while
// the object lives; the old values come back and the folder is removed when
// it goes. Qt's standard paths read these variables at each call.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vexatest {

class IsolatedHome {
public:
    explicit IsolatedHome(const std::string& prefix = "vexa-home");
    ~IsolatedHome();
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;

    const std::string& path() const { return path_; }
    std::string dataHome() const { return path_ + "/data"; }
    std::string configHome() const { return path_ + "/config"; }
    // Makes this home's variables the current ones again (after another
    // IsolatedHome was made meanwhile).
    void enter() const;

private:
    std::string path_;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

}  // namespace vexatest
