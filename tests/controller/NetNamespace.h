// A network namespace of a test, with virtual links, deleted again with
// the object; work runs inside it on a thread that entered it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PeerProcess.h"

namespace ctltest {

// A named network namespace, deleted again with the object.
class NetNamespace {
public:
    NetNamespace() {
        static std::atomic<int> serial{0};
        name_ = "vexa-ctl-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        ok_ = vexatest::runCommand("ip netns add " + name_) == 0 && ip("link set lo up");
    }
    ~NetNamespace() { vexatest::runCommand("ip netns del " + name_); }
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    bool ip(const std::string& args) const {
        std::string out;
        const bool good = vexatest::runCommand("ip -n " + name_ + " " + args + " 2>&1", &out) == 0;
        if (!good) ADD_FAILURE() << "ip " << args << ": " << out;
        return good;
    }
    // A veth pair `name` (with peer name + "p"), both up, with addresses on `name`.
    bool link(const std::string& name, const std::vector<std::string>& addresses) const {
        bool good = ip("link add " + name + " type veth peer name " + name + "p") && ip("link set " + name + "p up") &&
                    ip("link set " + name + " up");
        for (const std::string& a : addresses)
            good = good && ip("addr add " + a + " dev " + name + (a.find(':') != std::string::npos ? " nodad" : ""));
        return good;
    }
    // Runs `work` on a thread that has entered the namespace.
    void run(const std::function<void()>& work) const {
        const int fd = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        bool entered = false;
        std::thread t([&] {
            entered = setns(fd, CLONE_NEWNET) == 0;
            if (entered) work();
        });
        t.join();
        close(fd);
        ASSERT_TRUE(entered);
    }
    int index(const std::string& link) const {
        std::string out;
        vexatest::runCommand("ip -n " + name_ + " -o link show " + link, &out);
        return std::atoi(out.c_str());
    }

private:
    std::string name_;
    bool ok_ = false;
};

}  // namespace ctltest
