// The engine's streaming client against a scripted server: host and port
// parsing, the parameters it logs in with, start results and a broken
// stream made visible.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CodecId.h"
#include "PeerProcess.h"
#include "ScriptedServer.h"
#include "ShoutFrames.h"
#include "StationProtocol.h"
#include "StreamLossBounds.h"
#include "TraceRecorder.h"
#include "shoutliveness.h"
#include "shoutlib.h"

using shouttest::Script;
using shouttest::ScriptedServer;

namespace {

const std::string kHttpOk = "HTTP/1.0 200 OK\r\n\r\n";

struct Station {
    std::string server;
    std::string user = "";
    std::string password = "hackme";
    std::string mount = "live";
    std::string description = "Studio A";
    std::string title = "News at nine";
    initlive rec{};
    Station(const std::string& s, int protocol = PROTOCOL_ICECAST, int codec = CODEC_MP2) : server(s) {
        rec.protocol = protocol;
        rec.codec = codec;
        rec.bitrate = 128000;
    }
    initlive* record() {
        rec.server = server.c_str();
        rec.user = user.c_str();
        rec.password = password.c_str();
        rec.mount = mount.c_str();
        rec.description = description.c_str();
        rec.streamTitle = title.c_str();
        return &rec;
    }
};

std::string loginOf(const ScriptedServer& s) {
    std::string all = s.received(0);
    return all.substr(0, all.find("\r\n\r\n") + 4);
}

void sendFrame(shoutlib& client, std::string& frame) {
    client.ShoutSend(reinterpret_cast<uint8_t*>(&frame[0]), static_cast<int>(frame.size()));
}

// Sends a frame every `pause` until the client no longer streams, for at
// most `most`.
void sendUntilBroken(shoutlib& client, std::string& frame, std::chrono::milliseconds pause,
                     std::chrono::seconds most = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + most;
    while (client.ShoutStatus() == SHOUTLIB_STREAMING && std::chrono::steady_clock::now() < deadline) {
        sendFrame(client, frame);
        std::this_thread::sleep_for(pause);
    }
}

// A frame of the stream's own rate: 128 kbit/s, 24 ms.
constexpr std::chrono::milliseconds kFramePause{24};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The tests' bounds in seconds.
constexpr double kClosedSeenSeconds = shouttest::kClosedSeenMs / 1000.0;
constexpr double kStalledSeenSeconds = shouttest::kStalledSeenMs / 1000.0;
// The title update gives up after two seconds; the system's own connect
// time-out, which held the caller before, is minutes.
constexpr double kTitleGivenUpSeconds = 20.0;

// A client streaming to a scripted server whose connections keep a small
// receive buffer, so that a pause in its reading soon backs the stream up.
struct SmallBufferStream {
    static Script script() {
        Script s{{kHttpOk}};
        s.receiveBuffer = 4096;
        return s;
    }
    ScriptedServer server{script()};
    Station st{"127.0.0.1:" + std::to_string(server.port())};
    shoutlib client{st.record()};
    std::string frame = shouttest::mp2Frame();
};

}  // namespace

TEST(Shoutlib, ServerTextSplitsIntoHostAndPort) {
    struct Case {
        const char* server;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"[2001:db8::1]:8010", true, "2001:db8::1", 8010},
        {"[2001:db8::1]", true, "2001:db8::1", 8000},
        {"[::1]:9", true, "::1", 9},
        {"192.0.2.20:8002", true, "192.0.2.20", 8002},
        {"192.0.2.20", true, "192.0.2.20", 8000},
        {"radio.example.org:80", true, "radio.example.org", 80},
        {"host:", false, "", 0},
        {"host:port", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:65535", true, "host", 65535},
        {"[2001:db8::1]:x", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        char host[64] = "";
        int port = 0;
        ASSERT_EQ(ShoutSplitServer(c.server, host, sizeof host, &port), c.ok);
        if (!c.ok) continue;
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
    char tiny[4];
    int port = 0;
    EXPECT_FALSE(ShoutSplitServer("abcdef:80", tiny, sizeof tiny, &port));
}

// MP2 goes out as MPEG audio and the AAC kinds the send path frames as
// ADTS as AAC; a codec of any other framing never logs in, on either
// protocol: no connection is made to the server's port or the one above
// (Shoutcast's). The id 2 has no encoder and sends nothing.
TEST(Shoutlib, AdtsCodecsStreamAsAacAndOthersAreNotLoggedIn) {
    struct Case {
        int codec;
        const char* type;
    };
    const Case carried[] = {{0, "audio/mpeg"}, {31, "audio/mpeg"}, {3, "audio/aacp"}, {4, "audio/aacp"},
                            {25, "audio/aacp"}};
    for (const Case& c : carried) {
        SCOPED_TRACE(c.codec);
        ScriptedServer server(Script{{kHttpOk}});
        Station st("127.0.0.1:" + std::to_string(server.port()), 0, c.codec);
        shoutlib client(st.record());
        ASSERT_EQ(client.ShoutStart(), 0);
        EXPECT_NE(loginOf(server).find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos)
            << loginOf(server);
        client.ShoutStop();
    }
    const int refused[] = {2, 7, 8, 9, 10, 12, 13, 18, 20, 21, 22, 23, 26, 28, 30, 32, 33, 34};
    const int port = shouttest::freePortPair();
    ASSERT_GT(port, 0);
    ScriptedServer http(Script{{kHttpOk}}, port);
    ScriptedServer icy(Script{{"OK2\r\nicy-caps:11\r\n\r\n"}}, port + 1);
    ASSERT_TRUE(http.listening());
    ASSERT_TRUE(icy.listening());
    for (int protocol : {PROTOCOL_ICECAST, PROTOCOL_SHOUTCAST}) {
        for (int codec : refused) {
            SCOPED_TRACE(std::to_string(protocol) + " codec " + std::to_string(codec));
            Station st("127.0.0.1:" + std::to_string(port), protocol, codec);
            shoutlib client(st.record());
            EXPECT_EQ(client.ShoutStart(), SHOUTLIB_SETUP_FAILED);
            EXPECT_EQ(client.ShoutStatus(), SHOUTLIB_IDLE);
        }
    }
    // A connection made in the loop would have been accepted by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(http.connections(), 0u);
    EXPECT_EQ(icy.connections(), 0u);
}

TEST(Shoutlib, LoginParameters) {
    ScriptedServer server(Script{{kHttpOk}});
    Station st("127.0.0.1:" + std::to_string(server.port()));
    shoutlib client(st.record());
    ASSERT_EQ(client.ShoutStart(), 0);
    EXPECT_EQ(client.ShoutStatus(), SHOUTLIB_STREAMING);
    EXPECT_EQ(loginOf(server),
              "SOURCE /live HTTP/1.0\r\n"
              "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n"  // the empty user logs in as "source"
              "User-Agent: libshout/\r\n"
              "Content-Type: audio/mpeg\r\n"
              "ice-name: Studio A\r\n"
              "ice-public: 0\r\n"
              "ice-url: https://vexa.example.org/\r\n"
              "ice-genre: Zuze Radio\r\n"
              "ice-audio-info: bitrate=128\r\n"
              "\r\n");
    // The title goes out as metadata on a second connection.
    ASSERT_TRUE(server.waitFor([&] { return server.received(1).find("\r\n\r\n") != std::string::npos; }, 5000));
    EXPECT_EQ(server.received(1).substr(0, server.received(1).find("\r\n")),
              "GET /admin/metadata?mode=updinfo&mount=/live&song=News%20at%20nine HTTP/1.0");
    client.ShoutSetTitle("Weather");
    ASSERT_TRUE(server.waitFor([&] { return server.received(2).find("\r\n\r\n") != std::string::npos; }, 5000));
    EXPECT_NE(server.received(2).find("&song=Weather HTTP/1.0"), std::string::npos);
    client.ShoutStop();
    EXPECT_EQ(client.ShoutStatus(), SHOUTLIB_IDLE);
}

TEST(Shoutlib, TitleDefaults) {
    struct Case {
        const char* what;
        std::string title;
        const char* song;
    };
    const Case cases[] = {
        {"no title", "", "song=Vexa%20Beacon"},
        {"overlong title", std::string(300, 't'), "song=Vexa%20Beacon"},
        {"longest title", std::string(255, 't'), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(Script{{kHttpOk}});
        Station st("127.0.0.1:" + std::to_string(server.port()));
        st.title = c.title;
        shoutlib client(st.record());
        ASSERT_EQ(client.ShoutStart(), 0);
        ASSERT_TRUE(server.waitFor([&] { return server.received(1).find("\r\n\r\n") != std::string::npos; }, 5000));
        std::string expected = c.song ? c.song : "song=" + c.title;
        EXPECT_NE(server.received(1).find("&" + expected + " HTTP/1.0"), std::string::npos);
    }
}

TEST(Shoutlib, ShoutcastLogsInAboveThePortAndUpdatesTitleOnThePort) {
    int port = shouttest::freePortPair();
    ASSERT_GT(port, 0);
    ScriptedServer icy(Script{{"OK2\r\nicy-caps:11\r\n\r\n"}}, port + 1);
    ScriptedServer admin(Script{{}, 0, true}, port);
    ASSERT_TRUE(icy.listening());
    ASSERT_TRUE(admin.listening());
    Station st("127.0.0.1:" + std::to_string(port), 2, 3);
    st.password = "pa&ss";
    shoutlib client(st.record());
    ASSERT_EQ(client.ShoutStart(), 0);
    EXPECT_EQ(icy.received(0).substr(0, 6), "pa&ss\n");
    EXPECT_NE(icy.received(0).find("content-type:audio/aacp\n\n"), std::string::npos);
    ASSERT_TRUE(admin.waitFor([&] { return admin.received(0).find("\r\n\r\n") != std::string::npos; }, 5000));
    EXPECT_EQ(admin.received(0).substr(0, admin.received(0).find("\r\n")),
              "GET /admin.cgi?mode=updinfo&pass=pa%26ss&song=News%20at%20nine HTTP/1.0");
}

TEST(Shoutlib, StartResults) {
    struct Case {
        const char* what;
        std::string server;
        int expected;
    };
    ScriptedServer refusing(Script{{"HTTP/1.0 401 Unauthorized\r\n\r\n"}});
    ScriptedServer closing(Script{{""}, 0, false, false, true});
    const vexatest::ClosedTcpPort closed;
    const Case cases[] = {
        {"no server", "", SHOUTLIB_SETUP_FAILED},
        {"port not a number", "127.0.0.1:abc", SHOUTLIB_SETUP_FAILED},
        {"closed port", "127.0.0.1:" + std::to_string(closed.port()), SHOUTLIB_UNREACHABLE},
        {"unknown host", "no-such-host.invalid:8000", SHOUTLIB_UNREACHABLE},
        {"IPv6 is not reached", "[::1]:8000", SHOUTLIB_UNREACHABLE},
        {"login refused", "127.0.0.1:" + std::to_string(refusing.port()), -13},
        {"closed before answering", "127.0.0.1:" + std::to_string(closing.port()), -14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Station st(c.server);
        shoutlib client(st.record());
        EXPECT_EQ(client.ShoutStart(), c.expected);
        EXPECT_FALSE(client.isConnected());
        EXPECT_EQ(client.ShoutStatus(), SHOUTLIB_IDLE);
        EXPECT_EQ(client.ShoutStop(), 0);
    }
    initlive none{};
    shoutlib empty(&none);
    EXPECT_EQ(empty.ShoutStart(), SHOUTLIB_SETUP_FAILED);
}

TEST(Shoutlib, SilentServerTimesOutAfterFortyPolls) {
    ScriptedServer silent(Script{{}, 0, true});
    Station st("127.0.0.1:" + std::to_string(silent.port()));
    shoutlib client(st.record());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ShoutStart(), SHOUTLIB_TIMED_OUT);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 1900);
    EXPECT_LT(ms, 15000);
}

TEST(Shoutlib, BrokenStreamIsReported) {
    std::signal(SIGPIPE, SIG_DFL);
    ScriptedServer server(Script{{kHttpOk}});
    Station st("127.0.0.1:" + std::to_string(server.port()));
    shoutlib client(st.record());
    ASSERT_EQ(client.ShoutStart(), 0);
    std::string frame = shouttest::mp2Frame();
    sendFrame(client, frame);
    EXPECT_EQ(client.ShoutStatus(), SHOUTLIB_STREAMING);
    server.dropConnections();
    sendUntilBroken(client, frame, std::chrono::milliseconds(2));
    EXPECT_EQ(client.ShoutStatus(), -14);
    EXPECT_FALSE(client.isConnected());
    sendFrame(client, frame);
    EXPECT_EQ(client.ShoutStop(), 0);
    EXPECT_EQ(client.ShoutStatus(), SHOUTLIB_IDLE);
}

// A server that closes the connection is lost at a look at it, without a
// send (the controller's poll looks while nothing goes out), well before a
// time-out could tell it.
TEST(Shoutlib, AClosedConnectionIsSeenWithoutASend) {
    ScriptedServer server(Script{{kHttpOk}});
    Station st("127.0.0.1:" + std::to_string(server.port()));
    shoutlib client(st.record());
    ASSERT_EQ(client.ShoutStart(), 0);
    EXPECT_EQ(client.ShoutWatch(), SHOUTLIB_STREAMING);
    EXPECT_TRUE(client.isConnected());
    server.dropConnections();
    const auto dropped = std::chrono::steady_clock::now();
    while (client.ShoutWatch() == SHOUTLIB_STREAMING && secondsSince(dropped) < 2 * kClosedSeenSeconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(client.ShoutStatus(), -14);
    EXPECT_LT(secondsSince(dropped), kClosedSeenSeconds);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.ShoutStop(), 0);
    EXPECT_EQ(client.ShoutWatch(), SHOUTLIB_IDLE);
}

// A server that stops reading (frozen, its kernel still taking data for a
// while) breaks the stream once the stream has made no progress for ten
// seconds: never sooner, and not long after the small buffers filled.
TEST(Shoutlib, AFrozenServerBreaksTheStreamAfterTenSecondsWithoutProgress) {
    std::signal(SIGPIPE, SIG_DFL);
    SmallBufferStream s;
    ASSERT_EQ(s.client.ShoutStart(), 0);
    s.server.pauseReading(true);
    const auto frozen = std::chrono::steady_clock::now();
    sendUntilBroken(s.client, s.frame, kFramePause, std::chrono::seconds(shouttest::kStalledSeenMs / 1000 + 10));
    const double seconds = secondsSince(frozen);
    EXPECT_EQ(s.client.ShoutStatus(), -14);
    EXPECT_GE(seconds, ShoutLiveness::kNoProgressMs / 1000.0);
    EXPECT_LT(seconds, kStalledSeenSeconds);
    s.server.pauseReading(false);
    EXPECT_EQ(s.client.ShoutStop(), 0);
}

// A server that stops reading for less than that time and then reads on
// keeps the stream, and nothing but the source connection and the title
// update reaches it: no request of any other kind, however long the
// stream runs.
TEST(Shoutlib, APauseIsRiddenOutAndNoOtherConnectionIsMade) {
    SmallBufferStream s;
    ASSERT_EQ(s.client.ShoutStart(), 0);
    auto stream = [&](double seconds) {
        const auto start = std::chrono::steady_clock::now();
        while (secondsSince(start) < seconds) {
            sendFrame(s.client, s.frame);
            EXPECT_EQ(s.client.ShoutWatch(), SHOUTLIB_STREAMING);
            std::this_thread::sleep_for(kFramePause);
        }
    };
    stream(2);
    s.server.pauseReading(true);
    stream(6);
    s.server.pauseReading(false);
    stream(4);
    EXPECT_EQ(s.client.ShoutStatus(), SHOUTLIB_STREAMING);
    EXPECT_TRUE(s.client.isConnected());
    EXPECT_EQ(s.client.ShoutStop(), 0);
    ASSERT_EQ(s.server.connections(), 2u);
    EXPECT_EQ(s.server.received(0).rfind("SOURCE /live HTTP/1.0\r\n", 0), 0u);
    EXPECT_EQ(s.server.received(1).rfind("GET /admin/metadata?", 0), 0u) << s.server.received(1);
}

// A firewall before the server lets the source connection through and
// drops every further one (its queue of connections is full): the title
// update at the login gives up after a moment instead of holding up the
// caller (the console's thread) for the system's connect time-out of
// minutes, and the stream goes on.
TEST(Shoutlib, ATitleUpdateThatIsNeverTakenGivesUpSoon) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t size = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    std::atomic<bool> done{false};
    int filler = -1;
    std::thread firewall([&] {
        const int source = accept(listener, nullptr, nullptr);
        // One connection waiting in the queue fills it: further ones are dropped.
        filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(source, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        send(source, kHttpOk.data(), kHttpOk.size(), MSG_NOSIGNAL);
        while (!done.load()) {
            pollfd p{source, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && recv(source, buffer, sizeof buffer, 0) <= 0) break;
        }
        close(source);
    });
    Station st("127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    shoutlib client(st.record());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ShoutStart(), 0);
    EXPECT_LT(secondsSince(start), kTitleGivenUpSeconds);
    std::string frame = shouttest::mp2Frame();
    for (int i = 0; i < 20; ++i) {
        sendFrame(client, frame);
        EXPECT_EQ(client.ShoutWatch(), SHOUTLIB_STREAMING);
        std::this_thread::sleep_for(kFramePause);
    }
    client.ShoutStop();
    done = true;
    firewall.join();
    close(filler);
    close(listener);
}

TEST(Shoutlib, NothingIsSentWhileDisconnected) {
    Station st("127.0.0.1:1");
    shoutlib client(st.record());
    std::string frame = shouttest::mp2Frame();
    sendFrame(client, frame);
    client.SendShoutFile(reinterpret_cast<uint8_t*>(&frame[0]), static_cast<unsigned>(frame.size()));
    client.ShoutSetTitle("x");
    EXPECT_EQ(client.ShoutStop(), 0);
    EXPECT_EQ(client.ShoutStop(), 0);
}

// The engine stops the stream from the controller's thread while the
// encoding thread may be sending: no send touches a closed connection.
TEST(Shoutlib, StopWhileTheEncoderSends) {
    ScriptedServer server(Script{{kHttpOk}});
    Station st("127.0.0.1:" + std::to_string(server.port()));
    shoutlib client(st.record());
    std::string frame = shouttest::mp2Frame();
    std::atomic<bool> run{true};
    std::atomic<long> sends{0};
    std::thread encoder([&] {
        while (run.load()) {
            sendFrame(client, frame);
            ++sends;
        }
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(client.ShoutStart(), 0) << i;
        long before = sends.load();
        while (sends.load() < before + 50) std::this_thread::yield();
        EXPECT_EQ(client.ShoutStop(), 0);
    }
    run = false;
    encoder.join();
    EXPECT_FALSE(client.isConnected());
}

// Logins, title updates, a refused login and a broken stream trace nothing
// that holds the password, plain, percent-encoded or in Basic credentials.
TEST(Shoutlib, NoPasswordIsTraced) {
    std::signal(SIGPIPE, SIG_DFL);
    const std::string password = "Se&cret pass";
    const char* forms[] = {"Se&cret", "Se%26cret", "U2UmY3JldCBwYXNz", "c291cmNlOlNlJmNyZXQgcGFzcw"};
    tracetest::startRecording();
    for (int protocol : {0, 2}) {
        int port = shouttest::freePortPair();
        ASSERT_GT(port, 0);
        ScriptedServer icy(Script{{"OK2\r\n\r\n"}}, port + 1);
        ScriptedServer http(Script{{kHttpOk}}, port);
        Station st("127.0.0.1:" + std::to_string(port), protocol);
        st.password = password;
        shoutlib client(st.record());
        ASSERT_EQ(client.ShoutStart(), 0) << protocol;
        client.ShoutSetTitle("Late news");
        std::string frame = shouttest::mp2Frame();
        http.dropConnections();
        icy.dropConnections();
        for (int i = 0; i < 1000 && client.ShoutStatus() == SHOUTLIB_STREAMING; ++i) {
            sendFrame(client, frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_NE(client.ShoutStatus(), SHOUTLIB_STREAMING);
        client.ShoutStop();
    }
    ScriptedServer refusing(Script{{"HTTP/1.0 401 Unauthorized\r\n\r\n"}});
    Station st("127.0.0.1:" + std::to_string(refusing.port()));
    st.password = password;
    shoutlib client(st.record());
    EXPECT_EQ(client.ShoutStart(), -13);
    std::vector<std::string> traced = tracetest::stopRecording();
    EXPECT_FALSE(traced.empty());
    for (const std::string& line : traced)
        for (const char* form : forms) EXPECT_EQ(line.find(form), std::string::npos) << line;
}

// An answer that is already waiting when the client first reads (a server
// quicker than the client's own thread on a loaded machine) counts as it
// would later: a refusal is a failed login, not a time-out or a socket
// error. The client runs at idle priority on the server's CPU, so the
// server answers the moment the request reaches it.
TEST(Shoutlib, AnAnswerWaitingAtTheFirstReadCounts) {
    struct Case {
        const char* answer;
        int expected;
    };
    const Case cases[] = {
        {"HTTP/1.0 401 Unauthorized\r\n\r\n", -13},
        {"HTTP/1.0 403 Mountpoint in use\r\n\r\n", -13},
        {"HTTP/1.0 200 OK\r\n\r\n", 0},
    };
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ScriptedServer server(Script{{c.answer}});
        Station st("127.0.0.1:" + std::to_string(server.port()));
        std::thread client([&] {
            sched_param idle{};
            ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle), 0);
            for (int attempt = 0; attempt < 5; ++attempt) {
                SCOPED_TRACE(attempt);
                shoutlib login(st.record());
                EXPECT_EQ(login.ShoutStart(), c.expected);
                EXPECT_EQ(login.isConnected(), c.expected == 0);
                login.ShoutStop();
            }
        });
        client.join();
    }
    sched_setaffinity(0, sizeof saved, &saved);
}
