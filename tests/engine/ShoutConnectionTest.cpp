// The source connection against a scripted server on loopback: the login
// requests byte for byte, the handling of answers, the frame pacer, the
// send queue and metadata updates.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>

#include "ScriptedServer.h"
#include "ShoutFrames.h"
#include "shoutconnection.h"
#include "shoutpacer.h"

using shouttest::Script;
using shouttest::ScriptedServer;

namespace {

const std::string kHttpOk = "HTTP/1.0 200 OK\r\n\r\n";

// Logs in without blocking and polls until done; 0 when connected.
int login(shout_t* s, int timeoutMs = 10000) {
    int rc = shout_open(s);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (rc == SHOUTERR_BUSY && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        rc = shout_get_connected(s);
    }
    return rc == SHOUTERR_CONNECTED ? SHOUTERR_SUCCESS : rc;
}

struct Connection {
    shout_t* s = shout_new();
    explicit Connection(int port, unsigned protocol = SHOUT_PROTOCOL_HTTP, unsigned format = SHOUT_FORMAT_MP3) {
        shout_set_host(s, "127.0.0.1");
        shout_set_port(s, static_cast<unsigned short>(port));
        shout_set_password(s, "hackme");
        shout_set_mount(s, "live");
        shout_set_protocol(s, protocol);
        shout_set_format(s, format);
        shout_set_nonblocking(s, 1);
    }
    ~Connection() { shout_free(s); }
};

// What the server received after the login request.
std::string streamPart(const ScriptedServer& server) {
    std::string all = server.received(0);
    size_t end = all.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : all.substr(end + 4);
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Sends data in chunks of the given sizes (cycling) and flushes the queue.
void sendInChunks(shout_t* s, const std::string& data, const std::vector<size_t>& sizes) {
    size_t pos = 0;
    for (size_t i = 0; pos < data.size(); ++i) {
        size_t n = std::min(sizes[i % sizes.size()], data.size() - pos);
        ASSERT_EQ(shout_send(s, reinterpret_cast<const unsigned char*>(data.data()) + pos, n), 0);
        pos += n;
    }
    while (shout_queuelen(s) > 0) {
        shout_send(s, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

TEST(ShoutConnection, HttpLoginRequestIsByteExact) {
    ScriptedServer server(Script{{kHttpOk}});
    Connection c(server.port());
    shout_set_url(c.s, "http://u/");
    shout_set_genre(c.s, "Rock");
    shout_set_description(c.s, "Desc");
    shout_set_audio_info(c.s, "bitrate", "64");
    ASSERT_EQ(login(c.s), 0);
    EXPECT_EQ(server.received(0),
              "SOURCE /live HTTP/1.0\r\n"
              "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
              "User-Agent: libshout/\r\n"
              "Content-Type: audio/mpeg\r\n"
              "ice-name: no name\r\n"
              "ice-public: 0\r\n"
              "ice-url: http://u/\r\n"
              "ice-genre: Rock\r\n"
              "ice-audio-info: bitrate=64\r\n"
              "ice-description: Desc\r\n"
              "\r\n");
}

// Station texts can come from downloaded phone books: a line break in one
// must not add a line to the login request.
TEST(ShoutConnection, LineBreaksInTextsAddNoRequestLines) {
    ScriptedServer server(Script{{kHttpOk}});
    Connection c(server.port());
    shout_set_mount(c.s, "live\r\nX-Mount: 1");
    shout_set_name(c.s, "Studio\r\nX-Name: 1");
    shout_set_genre(c.s, "Rock\nX-Genre: 1");
    shout_set_description(c.s, "Desc\r\n\r\nGET / HTTP/1.0");
    ASSERT_EQ(login(c.s), 0);
    EXPECT_EQ(server.received(0),
              "SOURCE /liveX-Mount: 1 HTTP/1.0\r\n"
              "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
              "User-Agent: libshout/\r\n"
              "Content-Type: audio/mpeg\r\n"
              "ice-name: StudioX-Name: 1\r\n"
              "ice-public: 0\r\n"
              "ice-genre: RockX-Genre: 1\r\n"
              "ice-description: DescGET / HTTP/1.0\r\n"
              "\r\n");
}

TEST(ShoutConnection, HttpLoginOfAnAacStreamWithName) {
    ScriptedServer server(Script{{kHttpOk}});
    Connection c(server.port(), SHOUT_PROTOCOL_HTTP, SHOUT_FORMAT_AAC);
    shout_set_user(c.s, "dj");
    shout_set_name(c.s, "Studio A");
    shout_set_public(c.s, 1);
    ASSERT_EQ(login(c.s), 0);
    EXPECT_EQ(server.received(0),
              "SOURCE /live HTTP/1.0\r\n"
              "Authorization: Basic ZGo6aGFja21l\r\n"
              "User-Agent: libshout/\r\n"
              "Content-Type: audio/aacp\r\n"
              "ice-name: Studio A\r\n"
              "ice-public: 1\r\n"
              "\r\n");
}

TEST(ShoutConnection, IcyLoginGoesToThePortAboveAndIsByteExact) {
    int port = shouttest::freePortPair();
    ASSERT_GT(port, 0);
    ScriptedServer server(Script{{"OK2\r\nicy-caps:11\r\n\r\n"}}, port + 1);
    ASSERT_TRUE(server.listening());
    Connection c(port, SHOUT_PROTOCOL_ICY, SHOUT_FORMAT_AAC);
    shout_set_name(c.s, "Studio");
    shout_set_audio_info(c.s, "bitrate", "64");
    ASSERT_EQ(login(c.s), 0);
    EXPECT_EQ(server.received(0),
              "hackme\n"
              "icy-name:Studio\n"
              "icy-url:https://vexa.example.org/\n"
              "icy-irc:\nicy-aim:icy-icq:\n"
              "icy-pub:0\n"
              "icy-genre:icecast\n"
              "icy-br:64\n"
              "content-type:audio/aacp\n\n");
}

TEST(ShoutConnection, AudiocastLoginIsByteExact) {
    ScriptedServer server(Script{{"OK\n\n"}});
    Connection c(server.port(), SHOUT_PROTOCOL_XAUDIOCAST);
    shout_set_dumpfile(c.s, "dump.mp2");
    ASSERT_EQ(login(c.s), 0);
    EXPECT_EQ(server.received(0),
              "SOURCE hackme /live\n"
              "x-audiocast-name: unnamed\n"
              "x-audiocast-url: https://vexa.example.org/\n"
              "x-audiocast-genre: icecast\n"
              "x-audiocast-bitrate: 0\n"
              "x-audiocast-public: 0\n"
              "x-audiocast-description: Broadcasting with the icecast streaming media server!\n"
              "x-audiocast-dumpfile: dump.mp2\n"
              "\n");
}

TEST(ShoutConnection, Answers) {
    struct Case {
        const char* what;
        unsigned protocol;
        Script script;
        int expected;
    };
    const std::string huge(SHOUT_RESPONSE_LIMIT + 4096, 'x');
    const Case cases[] = {
        {"200", SHOUT_PROTOCOL_HTTP, Script{{kHttpOk}}, SHOUTERR_SUCCESS},
        {"200 with LF only", SHOUT_PROTOCOL_HTTP, Script{{"HTTP/1.0 200 OK\n\n"}}, SHOUTERR_SUCCESS},
        {"401", SHOUT_PROTOCOL_HTTP, Script{{"HTTP/1.0 401 Unauthorized\r\n\r\n"}}, SHOUTERR_NOLOGIN},
        {"403 in use", SHOUT_PROTOCOL_HTTP, Script{{"HTTP/1.0 403 Forbidden\r\nServer: Icecast 2.4.4\r\n\r\nMountpoint in use"}},
         SHOUTERR_NOLOGIN},
        {"status without reason", SHOUT_PROTOCOL_HTTP, Script{{"HTTP/1.0 200\r\n\r\n"}}, SHOUTERR_NOLOGIN},
        {"split over reads", SHOUT_PROTOCOL_HTTP, Script{{"HTTP/1.0 20", "0 OK\r\n", "Server: x\r\n", "\r\n"}, 60},
         SHOUTERR_SUCCESS},
        {"closed without answer", SHOUT_PROTOCOL_HTTP, Script{{""}, 0, false, false, true}, SHOUTERR_SOCKET},
        {"endless answer is capped", SHOUT_PROTOCOL_HTTP, Script{{huge}}, SHOUTERR_NOLOGIN},
        {"audiocast OK2", SHOUT_PROTOCOL_XAUDIOCAST, Script{{"OK2\r\n\r\n"}}, SHOUTERR_SUCCESS},
        {"audiocast refused", SHOUT_PROTOCOL_XAUDIOCAST, Script{{"invalid password\r\n\r\n"}}, SHOUTERR_NOLOGIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        Connection conn(server.port(), c.protocol);
        int rc = login(conn.s);
        EXPECT_EQ(rc, c.expected) << shout_get_error(conn.s);
        if (rc == SHOUTERR_SUCCESS) {
            // Connected either within shout_open (0) or at a later poll (-7).
            EXPECT_TRUE(shout_get_errno(conn.s) == SHOUTERR_SUCCESS || shout_get_errno(conn.s) == SHOUTERR_CONNECTED);
            EXPECT_EQ(shout_get_connected(conn.s), SHOUTERR_CONNECTED);
            EXPECT_EQ(conn.s->receive_queue.len, 0u);
        } else {
            EXPECT_EQ(shout_get_errno(conn.s), c.expected);
        }
    }
}

TEST(ShoutConnection, SplitAnswerIsCompleteOnlyAtTheEmptyLine) {
    ScriptedServer server(Script{{"HTTP/1.0 200 OK\r\n", "\r\n"}, 1500});
    Connection c(server.port());
    int rc = shout_open(c.s);
    ASSERT_EQ(rc, SHOUTERR_BUSY);
    ASSERT_TRUE(server.waitFor([&] { return c.s->receive_queue.len > 0 || shout_get_connected(c.s) != SHOUTERR_BUSY; }, 5000));
    EXPECT_EQ(c.s->state, SHOUT_STATE_RESP_PENDING);
    EXPECT_EQ(shout_get_connected(c.s), SHOUTERR_BUSY);
    ASSERT_TRUE(server.waitFor([&] { return shout_get_connected(c.s) == SHOUTERR_CONNECTED; }, 5000));
}

TEST(ShoutConnection, RefusedConnectIsCouldNotConnect) {
    int port = shouttest::freePortPair();
    Connection c(port);
    EXPECT_EQ(login(c.s), SHOUTERR_NOCONNECT);
    EXPECT_STREQ(shout_get_error(c.s), "Couldn't connect");
}

TEST(ShoutConnection, OpenChecksItsArguments) {
    Connection c(8000);
    EXPECT_EQ(shout_open(nullptr), SHOUTERR_INSANE);
    shout_t* bare = shout_new();
    EXPECT_EQ(shout_open(bare), SHOUTERR_INSANE);  // no password
    shout_set_password(bare, "x");
    shout_set_port(bare, 0);
    EXPECT_EQ(shout_open(bare), SHOUTERR_INSANE);
    shout_set_port(bare, 8000);
    shout_set_format(bare, SHOUT_FORMAT_OGG);
    shout_set_protocol(bare, SHOUT_PROTOCOL_ICY);
    EXPECT_EQ(shout_open(bare), SHOUTERR_UNSUPPORTED);
    shout_free(bare);
    EXPECT_EQ(shout_close(c.s), SHOUTERR_UNCONNECTED);
    unsigned char byte = 0;
    EXPECT_EQ(shout_send(c.s, &byte, 1), SHOUTERR_UNCONNECTED);
    EXPECT_EQ(shout_send_raw(c.s, &byte, 1), SHOUTERR_UNCONNECTED);
}

TEST(ShoutConnection, OggIsRefusedAfterTheLogin) {
    ScriptedServer server(Script{{kHttpOk}});
    Connection c(server.port(), SHOUT_PROTOCOL_HTTP, SHOUT_FORMAT_OGG);
    EXPECT_EQ(login(c.s), SHOUTERR_INSANE);
    EXPECT_EQ(c.s->state, SHOUT_STATE_UNCONNECTED);
    EXPECT_EQ(c.s->socket, SOCK_ERROR);
    EXPECT_NE(server.received(0).find("Content-Type: application/ogg\r\n"), std::string::npos);
}

TEST(ShoutConnection, SettersAndErrors) {
    shout_t* s = shout_new();
    EXPECT_STREQ(shout_get_host(s), "localhost");
    EXPECT_EQ(shout_get_port(s), 8000);
    EXPECT_STREQ(shout_get_user(s), "source");
    EXPECT_STREQ(shout_get_agent(s), "libshout/");
    EXPECT_EQ(shout_get_format(s), SHOUT_FORMAT_MP3);
    EXPECT_EQ(shout_get_password(s), nullptr);
    EXPECT_EQ(shout_set_mount(s, "radio"), 0);
    EXPECT_STREQ(shout_get_mount(s), "/radio");
    EXPECT_EQ(shout_set_mount(s, "/radio"), 0);
    EXPECT_STREQ(shout_get_mount(s), "/radio");
    EXPECT_EQ(shout_set_protocol(s, 3), SHOUTERR_UNSUPPORTED);
    EXPECT_STREQ(shout_get_error(s), "This libshout doesn't support the requested option");
    EXPECT_EQ(shout_set_public(s, 2), SHOUTERR_INSANE);
    EXPECT_EQ(shout_set_nonblocking(s, 2), SHOUTERR_INSANE);
    EXPECT_EQ(shout_set_audio_info(s, "bitrate", "128"), 0);
    EXPECT_EQ(shout_set_audio_info(s, "bitrate", "256"), 0);
    EXPECT_STREQ(shout_get_audio_info(s, "bitrate"), "256");
    s->state = SHOUT_STATE_CONNECT_PENDING;
    EXPECT_EQ(shout_set_host(s, "x"), SHOUTERR_CONNECTED);
    EXPECT_EQ(shout_set_port(s, 1), SHOUTERR_CONNECTED);
    EXPECT_STREQ(shout_get_error(s), "Cannot set parameter while connected");
    s->state = SHOUT_STATE_UNCONNECTED;

    const std::pair<int, const char*> texts[] = {
        {0, "No error"}, {-1, "Nonsensical arguments"}, {-2, "Couldn't connect"}, {-3, "Login failed"},
        {-4, "Socket error"}, {-5, "Out of memory"}, {-6, "Unknown error"},
        {-7, "Cannot set parameter while connected"}, {-8, "Not connected"},
        {-9, "This libshout doesn't support the requested option"}, {-10, "Socket is busy"}, {-11, "Unknown error"},
    };
    for (const auto& t : texts) {
        s->error = t.first;
        EXPECT_STREQ(shout_get_error(s), t.second) << t.first;
    }
    EXPECT_STREQ(shout_get_error(nullptr), "Invalid shout_t");
    EXPECT_EQ(shout_get_host(nullptr), nullptr);
    EXPECT_EQ(shout_queuelen(nullptr), -1);
    int major = 0, minor = 0, patch = 0;
    shout_version(&major, &minor, &patch);
    EXPECT_EQ(major * 100 + minor * 10 + patch, 100);
    shout_free(s);
}

TEST(ShoutConnection, FramesInAnyChunkingArriveWholeAndTimed) {
    const std::string stream = repeat(shouttest::mp2Frame() + shouttest::mp2Frame(true), 50);
    const std::vector<std::vector<size_t>> chunkings = {
        {4096}, {1}, {2, 3}, {5}, {383, 1, 386}, {384 + 2, 384 - 2}, {1000, 7}, {385 * 3 + 384 * 3},
    };
    for (const auto& sizes : chunkings) {
        SCOPED_TRACE(sizes.front());
        ScriptedServer server(Script{{kHttpOk}});
        Connection c(server.port());
        ASSERT_EQ(login(c.s), 0);
        sendInChunks(c.s, stream, sizes);
        EXPECT_EQ(c.s->sent_time, 100u * 24000u);
        EXPECT_EQ(c.s->pacer->frames, 100u);
        ASSERT_TRUE(server.waitFor([&] { return streamPart(server).size() >= stream.size(); }, 10000));
        EXPECT_TRUE(streamPart(server) == stream);
    }
}

TEST(ShoutConnection, AdtsFramesInAnyChunking) {
    const std::string frames48 = repeat(shouttest::adtsFrame(3, 300) + shouttest::adtsFrame(3, 7), 30);
    const std::string frames24 = repeat(shouttest::adtsFrame(6, 200), 30);
    struct Case {
        const char* what;
        std::string stream;
        uint64_t micros;
    };
    const Case cases[] = {
        {"48 kHz", frames48, 60u * 21333u},
        {"24 kHz", frames24, 30u * 42666u},
    };
    for (const Case& k : cases) {
        for (const auto& sizes : std::vector<std::vector<size_t>>{{4}, {5}, {6, 1}, {301, 3}, {100000}}) {
            SCOPED_TRACE(std::string(k.what) + " chunk " + std::to_string(sizes.front()));
            ScriptedServer server(Script{{kHttpOk}});
            Connection c(server.port(), SHOUT_PROTOCOL_HTTP, SHOUT_FORMAT_AAC);
            ASSERT_EQ(login(c.s), 0);
            sendInChunks(c.s, k.stream, sizes);
            EXPECT_EQ(c.s->sent_time, k.micros);
            ASSERT_TRUE(server.waitFor([&] { return streamPart(server).size() >= k.stream.size(); }, 10000));
            EXPECT_TRUE(streamPart(server) == k.stream);
        }
    }
}

TEST(ShoutConnection, BytesBetweenFramesAreDropped) {
    const std::string frame = shouttest::mp2Frame();
    const std::string adtsZero = shouttest::adtsHeader(3, 0);  // length 0: not a header
    const std::string stream = "junk" + frame + "between" + frame + adtsZero + frame + "\xFF\xFD\xF4\x00" + frame;
    const std::string clean = frame + frame + frame + frame;
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{50}, stream.size()}) {
        SCOPED_TRACE(chunk);
        ScriptedServer server(Script{{kHttpOk}});
        Connection c(server.port());
        ASSERT_EQ(login(c.s), 0);
        sendInChunks(c.s, stream, {chunk});
        EXPECT_EQ(c.s->sent_time, 4u * 24000u);
        ASSERT_TRUE(server.waitFor([&] { return streamPart(server).size() >= clean.size(); }, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(streamPart(server) == clean);
    }
}

TEST(ShoutConnection, CarriedHeaderBytesGoWithTheNextBlock) {
    ScriptedServer server(Script{{kHttpOk}});
    Connection c(server.port());
    ASSERT_EQ(login(c.s), 0);
    const std::string frame = shouttest::mp2Frame();
    const std::string first = frame + frame.substr(0, 2);
    ASSERT_EQ(shout_send(c.s, reinterpret_cast<const unsigned char*>(first.data()), first.size()), 0);
    EXPECT_EQ(c.s->pacer->header_bridges, 2);
    ASSERT_TRUE(server.waitFor([&] { return streamPart(server).size() >= frame.size(); }, 5000));
    EXPECT_EQ(streamPart(server).size(), frame.size());
    const std::string rest = frame.substr(2);
    ASSERT_EQ(shout_send(c.s, reinterpret_cast<const unsigned char*>(rest.data()), rest.size()), 0);
    ASSERT_TRUE(server.waitFor([&] { return streamPart(server).size() >= 2 * frame.size(); }, 5000));
    EXPECT_TRUE(streamPart(server) == frame + frame);
    EXPECT_EQ(c.s->sent_time, 48000u);
}

TEST(ShoutConnection, PartialSendsQueueTheRestOnce) {
    Script script{{kHttpOk}};
    script.receiveBuffer = 4096;
    ScriptedServer server(script);
    Connection c(server.port());
    ASSERT_EQ(login(c.s), 0);
    int small = 4096;
    setsockopt(c.s->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    server.pauseReading(true);

    std::string stream;
    for (int i = 0; i < 300; ++i) stream += shouttest::mp2Frame(false, static_cast<char>(i % 100));
    size_t pos = 0;
    while (pos < stream.size()) {
        size_t n = std::min<size_t>(1000, stream.size() - pos);
        ASSERT_EQ(shout_send(c.s, reinterpret_cast<const unsigned char*>(stream.data()) + pos, n), 0);
        pos += n;
    }
    EXPECT_GT(shout_queuelen(c.s), 0);
    server.pauseReading(false);
    ASSERT_TRUE(server.waitFor([&] {
        shout_send(c.s, nullptr, 0);
        return shout_queuelen(c.s) == 0;
    }, 20000));
    ASSERT_TRUE(server.waitFor([&] { return streamPart(server).size() >= stream.size(); }, 20000));
    EXPECT_TRUE(streamPart(server) == stream);
}

// A server that stops reading without closing must not make the queue grow
// without end: a block that would take it past its limit is dropped whole
// (the stream goes on in whole frames once the server reads again), never
// taken for a broken connection.
TEST(ShoutConnection, AFullQueueDropsWholeBlocks) {
    Script script{{kHttpOk}};
    script.receiveBuffer = 4096;
    ScriptedServer server(script);
    Connection c(server.port());
    ASSERT_EQ(login(c.s), 0);
    const uint64_t loginBytes = c.s->bytes_written;
    EXPECT_GT(loginBytes, 0u);
    int small = 4096;
    setsockopt(c.s->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const size_t limit = 8192;
    ASSERT_EQ(shout_set_queue_limit(c.s, limit), SHOUTERR_SUCCESS);
    EXPECT_EQ(shout_set_queue_limit(c.s, 0), SHOUTERR_INSANE);
    server.pauseReading(true);

    std::string sent;
    size_t dropped = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string frame = shouttest::mp2Frame(false, static_cast<char>(i % 100));
        const int rc = shout_send(c.s, reinterpret_cast<const unsigned char*>(frame.data()), frame.size());
        ASSERT_TRUE(rc == SHOUTERR_SUCCESS || rc == SHOUTERR_BUSY) << rc;
        if (rc == SHOUTERR_BUSY)
            dropped += frame.size();
        else
            sent += frame;
        ASSERT_LE(static_cast<size_t>(shout_queuelen(c.s)), limit + frame.size());
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(c.s->bytes_dropped, dropped);

    server.pauseReading(false);
    ASSERT_TRUE(server.waitFor([&] {
        shout_send(c.s, nullptr, 0);
        return shout_queuelen(c.s) == 0;
    }, 20000));
    ASSERT_TRUE(server.waitFor([&] { return streamPart(server).size() >= sent.size(); }, 20000));
    EXPECT_TRUE(streamPart(server) == sent) << "whole frames, in order, each once";
    EXPECT_EQ(c.s->bytes_written, loginBytes + sent.size());
}

TEST(ShoutConnection, ClosedPeerGivesASocketErrorNotASignal) {
    std::signal(SIGPIPE, SIG_DFL);
    ScriptedServer server(Script{{kHttpOk}});
    Connection c(server.port());
    ASSERT_EQ(login(c.s), 0);
    server.dropConnections();
    const std::string frame = shouttest::mp2Frame();
    int rc = 0;
    for (int i = 0; i < 500 && rc == 0; ++i) {
        rc = shout_send(c.s, reinterpret_cast<const unsigned char*>(frame.data()), frame.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(rc, SHOUTERR_SOCKET);
    EXPECT_EQ(shout_close(c.s), SHOUTERR_SUCCESS);
    EXPECT_EQ(c.s->state, SHOUT_STATE_UNCONNECTED);
    EXPECT_EQ(c.s->sent_time, 0u);
    EXPECT_EQ(c.s->pacer, nullptr);
}

TEST(ShoutConnection, DelayFollowsTheAudioSent) {
    ScriptedServer server(Script{{kHttpOk}});
    Connection c(server.port());
    ASSERT_EQ(login(c.s), 0);
    EXPECT_EQ(shout_delay(c.s), 0);
    const std::string tenFrames = repeat(shouttest::mp2Frame(), 10);  // 240 ms
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(shout_send(c.s, reinterpret_cast<const unsigned char*>(tenFrames.data()), tenFrames.size()), 0);
    int delay = shout_delay(c.s);
    EXPECT_GT(delay, 0);
    EXPECT_LE(delay, 240);
    shout_sync(c.s);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 230);
    EXPECT_LE(shout_delay(c.s), 0);
}

TEST(ShoutConnection, MetadataRequests) {
    struct Case {
        const char* what;
        unsigned protocol;
        const char* password;
        std::string expected;
    };
    const Case cases[] = {
        {"http", SHOUT_PROTOCOL_HTTP, "hackme",
         "GET /admin/metadata?mode=updinfo&mount=/live&song=Morning%20show%2b%26 HTTP/1.0\r\n"
         "User-Agent: libshout/\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n\r\n"},
        {"icy password encoded", SHOUT_PROTOCOL_ICY, "p&ss w+rd#",
         "GET /admin.cgi?mode=updinfo&pass=p%26ss%20w%2brd%23&song=Morning%20show%2b%26 HTTP/1.0\r\n"
         "User-Agent: libshout/ (Mozilla compatible)\r\n\r\n"},
        {"audiocast password encoded", SHOUT_PROTOCOL_XAUDIOCAST, "a=b",
         "GET /admin.cgi?mode=updinfo&pass=a%3db&mount=/live&song=Morning%20show%2b%26 HTTP/1.0\r\n"
         "User-Agent: libshout/\r\n\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScriptedServer server(Script{{}, 0, true});
        Connection c(server.port(), k.protocol);
        shout_set_password(c.s, k.password);
        shout_metadata_t* m = shout_metadata_new();
        ASSERT_EQ(shout_metadata_add(m, "song", "Morning show+&"), 0);
        // The update goes to the port itself for every protocol.
        EXPECT_EQ(shout_set_metadata(c.s, m), SHOUTERR_SUCCESS);
        ASSERT_TRUE(server.waitFor([&] { return server.received(0).size() >= k.expected.size(); }, 5000));
        EXPECT_EQ(server.received(0), k.expected);
        shout_metadata_free(m);
    }
    Connection closed(shouttest::freePortPair());
    shout_metadata_t* m = shout_metadata_new();
    EXPECT_EQ(shout_set_metadata(closed.s, m), SHOUTERR_NOCONNECT);
    EXPECT_EQ(shout_set_metadata(closed.s, nullptr), SHOUTERR_INSANE);
    shout_metadata_free(m);
}
