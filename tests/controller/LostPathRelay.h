// A relay in front of a streaming server on 127.0.0.1 whose listening end
// sits in a network namespace of its own, reached over a virtual link: a
// client connects to host():port(), and cutPath() takes the link down at the
// far end, so that nothing comes back, not even a reset (a lost path).
// Threads: the relay's own; the object is used from one thread. Lifetime:
// the namespace, the link and the relay go with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "NetNamespace.h"
#include "PeerProcess.h"
#include "SourceRelay.h"

namespace ctltest {

class LostPathRelay {
public:
    explicit LostPathRelay(int serverPort) {
        static std::atomic<int> serial{0};
        const int n = serial++;
        link = "vf" + std::to_string(getpid()) + "x" + std::to_string(n % 100);
        // A /30 of its own for each relay of this process.
        const std::string subnet = "10.56." + std::to_string(getpid() % 250) + ".";
        const int base = 4 * (n % 63);
        const std::string ours = subnet + std::to_string(base + 1);
        theirs = subnet + std::to_string(base + 2);
        if (!ns.ok()) return;
        if (vexatest::runCommand("ip link add " + link + " type veth peer name " + link + "p netns " + ns.name()) != 0)
            return;
        linked = true;
        if (vexatest::runCommand("ip addr add " + ours + "/30 dev " + link + " && ip link set " + link + " up") != 0 ||
            !ns.ip("addr add " + theirs + "/30 dev " + link + "p") || !ns.ip("link set " + link + "p up"))
            return;
        int listener = -1;
        ns.run([&] {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            inet_pton(AF_INET, theirs.c_str(), &a.sin_addr);
            if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                close(listener);
                listener = -1;
            }
        });
        if (listener >= 0)
            relay = std::make_unique<shouttest::SourceRelay>(serverPort, shouttest::SourceRelay::Mode::Forward, listener);
    }
    ~LostPathRelay() {
        relay.reset();
        if (linked) vexatest::runCommand("ip link del " + link + " 2>/dev/null");
    }
    LostPathRelay(const LostPathRelay&) = delete;
    LostPathRelay& operator=(const LostPathRelay&) = delete;

    bool ok() const { return relay && relay->listening(); }
    // Where clients reach the relay.
    const std::string& host() const { return theirs; }
    int port() const { return relay ? relay->port() : 0; }
    // Takes the link down at the relay's end.
    bool cutPath() const { return ns.ip("link set " + link + "p down"); }

private:
    NetNamespace ns;
    std::string link;
    std::string theirs;
    bool linked = false;
    std::unique_ptr<shouttest::SourceRelay> relay;
};

}  // namespace ctltest
