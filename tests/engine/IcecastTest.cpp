// The streaming client against a real icecast2 on loopback: MP2 and HE-AAC
// streams a listener can decode, logins, metadata, pacing and a server that
// dies mid-stream.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CodecId.h"
#include "IcecastPeer.h"
#include "PeerProcess.h"
#include "ShoutMedia.h"
#include "shoutconnection.h"
#include "shoutlib.h"
#include "StationProtocol.h"

using shouttest::IcecastOptions;
using shouttest::IcecastPeer;

namespace {

// Block size in bytes for the MP2 feeds: 31.25 ms of audio at 256 kbit/s (32000 bytes a second)
// and 62.5 ms at 128 kbit/s. It does not match the MP2 frame length, so blocks cut across frames.
constexpr size_t kFeedChunk = 1000;

// Owns the strings that the record points into. Keep the object alive, unmoved and unchanged while
// its record is in use, and make changes such as another password before calling record().
struct Station {
    std::string server;
    std::string password = "srcpass";
    std::string mount;
    std::string title = "News at nine";
    initlive rec{};
    Station(const IcecastPeer& ice, const std::string& m, int protocol = PROTOCOL_ICECAST, int codec = CODEC_MP2, int bitrate = 256000)
        : server("127.0.0.1:" + std::to_string(ice.port())), mount(m) {
        rec.protocol = protocol;
        rec.codec = codec;
        rec.bitrate = bitrate;
    }
    // Sets the pointers anew on each call, so it picks up members changed after construction. The
    // returned pointer refers to the member rec, not to a copy.
    initlive* record() {
        rec.server = server.c_str();
        rec.user = "";
        rec.password = password.c_str();
        rec.mount = mount.c_str();
        rec.description = "Vexa test";
        rec.streamTitle = title.c_str();
        return &rec;
    }
};

// The login waits about 2 s for the server; a loaded machine may need a
// second try before icecast2 answers.
int startStream(shoutlib& client) {
    // Starting from the time-out value gets the loop going. Any other result, success or a refusal
    // such as -13, ends it at once, so only time-outs are retried, and a third one is returned to
    // the caller.
    int result = SHOUTLIB_TIMED_OUT;
    for (int attempt = 0; attempt < 3 && result == SHOUTLIB_TIMED_OUT; ++attempt) result = client.ShoutStart();
    return result;
}

// Reports nothing back; a test that cares whether sending still works asks ShoutStatus afterwards.
void sendTo(shoutlib& client, const uint8_t* data, size_t n) {
    client.ShoutSend(const_cast<uint8_t*>(data), static_cast<int>(n));
}

// Waits until status-json.xsl contains the text.
bool statusShows(const IcecastPeer& ice, const std::string& text, int timeoutMs) {
    // A steady clock keeps the limit right when the system time is set. The limit is checked
    // before each request, so the last request may finish after it.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (ice.statusJson().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Returns key=value lines such as codec_name=mp2, which the tests search for. A file that ffprobe
// cannot read gives no such lines, so the search fails and the test with it.
std::string probe(const std::string& file) {
    std::string out;
    shouttest::runWithTimeout(
        "ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels -of default=nw=1 " + file, 60,
        &out);
    return out;
}

// A curl listener in the background that writes what it gets to a file.
struct Listener {
    vexatest::PeerProcess curl;
    // The name is fixed within the server's folder, so use one listener per server; a second would
    // write to the same file.
    std::string file;
    Listener(const IcecastPeer& ice, const std::string& mount, int seconds) : file(ice.folder() + "/heard" + ".bin") {
        // The time limit ends curl even while the stream is still running, and what it received
        // until then stays in the file.
        curl.start({"curl", "-s", "-o", file, "--max-time", std::to_string(seconds), ice.url(mount)},
                   ice.folder() + "/curl.log");
    }
    std::string heard() {
        // The file is read only after waiting for curl to finish, as its last bytes may be written
        // just before it exits.
        curl.wait(30000);
        return vexatest::readFile(file);
    }
};

class Icecast : public ::testing::Test {
protected:
    void startIcecast(IcecastOptions options = IcecastOptions()) {
        ice = std::make_unique<IcecastPeer>(options);
        ASSERT_TRUE(ice->start()) << "icecast2 did not start (installed?)";
        work = ice->folder();
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the log can still be fetched. The pointer is
        // null if a test failed before it started a server.
        if (HasFailure() && ice) std::cerr << "icecast2 log:\n" << ice->log() << "\n";
    }
    std::unique_ptr<IcecastPeer> ice;
    std::string work;
};

}  // namespace

TEST_F(Icecast, Mp2StreamReachesAListener) {
    startIcecast();
    std::string mp2 = shouttest::makeMp2(work, 5, 256000);
    ASSERT_FALSE(mp2.empty()) << "ffmpeg failed";
    Station st(*ice, "live.mp2");
    shoutlib client(st.record());
    ASSERT_EQ(startStream(client), 0);
    // The mount has to exist before a listener asks for it, so the test waits until the server
    // lists it, which also checks the content type.
    ASSERT_TRUE(statusShows(*ice, "\"server_type\":\"audio/mpeg\"", 10000)) << ice->statusJson();
    Listener listener(*ice, "/live.mp2", 6);
    // Gives curl time to connect, so that it hears the feed from near its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // 256000 bit/s is 32000 bytes a second, so 4 s take about 128000 bytes, less than the 5 s that
    // were encoded.
    shouttest::feedInRealTime(mp2, kFeedChunk, 32000, 4.0, [&](const uint8_t* d, size_t n) { sendTo(client, d, n); });
    EXPECT_EQ(client.ShoutStatus(), SHOUTLIB_STREAMING);
    client.ShoutStop();
    std::string heard = listener.heard();
    // More than one second of audio must have arrived. This also keeps the size minus 1000 below
    // from wrapping round.
    ASSERT_GT(heard.size(), 32000u);
    // What the listener got is one piece of what was sent, unchanged.
    EXPECT_NE(mp2.find(heard.substr(0, heard.size() - 1000)), std::string::npos);
    std::string info = probe(listener.file);
    EXPECT_NE(info.find("codec_name=mp2"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
    EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
}

TEST_F(Icecast, HeAacStreamIsReadAsAac) {
    startIcecast();
    std::string aac = shouttest::makeHeAac(5);
    ASSERT_GT(aac.size(), 10000u);
    Station st(*ice, "live.aac", 0, 3, 64000);
    shoutlib client(st.record());
    ASSERT_EQ(startStream(client), 0);
    ASSERT_TRUE(statusShows(*ice, "\"server_type\":\"audio/aacp\"", 10000)) << ice->statusJson();
    Listener listener(*ice, "/live.aac", 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shouttest::feedInRealTime(aac, 500, 8000, 4.0, [&](const uint8_t* d, size_t n) { sendTo(client, d, n); });
    client.ShoutStop();
    std::string heard = listener.heard();
    ASSERT_GT(heard.size(), 8000u);
    std::string info = probe(listener.file);
    EXPECT_NE(info.find("codec_name=aac"), std::string::npos) << info;
    // Plain AAC would pass the codec check as well; only the profile shows that the HE extension
    // survived.
    EXPECT_NE(info.find("profile=HE-AAC"), std::string::npos) << info;
}

TEST_F(Icecast, WrongPasswordIsLoginFailed) {
    startIcecast();
    Station st(*ice, "live");
    st.password = "not-the-password";
    shoutlib client(st.record());
    EXPECT_EQ(startStream(client), -13);
    EXPECT_FALSE(client.isConnected());
}

TEST_F(Icecast, MountInUseIsLoginFailed) {
    startIcecast();
    Station first(*ice, "busy");
    shoutlib a(first.record());
    // The first client stays connected to the end of the test and so holds the mount while the
    // second one tries. The refusal gives the same code as a wrong password.
    ASSERT_EQ(startStream(a), 0);
    Station second(*ice, "busy");
    shoutlib b(second.record());
    EXPECT_EQ(startStream(b), -13);
    EXPECT_FALSE(b.isConnected());
}

TEST_F(Icecast, TitleShowsInStatus) {
    startIcecast();
    std::string mp2 = shouttest::makeMp2(work, 6, 128000);
    ASSERT_FALSE(mp2.empty());
    Station st(*ice, "titled", 0, 0, 128000);
    shoutlib client(st.record());
    ASSERT_EQ(startStream(client), 0);
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        shouttest::feedInRealTime(mp2, kFeedChunk, 16000, 6.0, [&](const uint8_t* d, size_t n) { sendTo(client, d, n); },
                                 [&] { return feeding.load(); });
    });
    // The checks made while the feeder runs are EXPECT, not ASSERT: a fatal one would leave the
    // test with the thread unjoined, and destroying a joinable std::thread ends the process.
    EXPECT_TRUE(statusShows(*ice, "\"title\":\"News at nine\"", 5000)) << ice->statusJson();
    // An ampersand separates parameters in a URL query, so this title arrives whole only if it is
    // encoded on the way.
    client.ShoutSetTitle("Weather & traffic");
    EXPECT_TRUE(statusShows(*ice, "\"title\":\"Weather & traffic\"", 5000)) << ice->statusJson();
    feeding = false;
    feeder.join();
}

TEST_F(Icecast, ShoutcastLoginOnThePortAbove) {
    IcecastOptions options;
    options.shoutcastMount = "/sc";
    options.sourcePassword = "s&cret pass";
    startIcecast(options);
    std::string mp2 = shouttest::makeMp2(work, 6, 128000);
    ASSERT_FALSE(mp2.empty());
    // The station names no mount; the stream is expected on the server's own Shoutcast mount, /sc.
    Station st(*ice, "", 2, 0, 128000);
    st.password = options.sourcePassword;
    shoutlib client(st.record());
    ASSERT_EQ(startStream(client), 0);
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        shouttest::feedInRealTime(mp2, kFeedChunk, 16000, 6.0, [&](const uint8_t* d, size_t n) { sendTo(client, d, n); },
                                 [&] { return feeding.load(); });
    });
    EXPECT_TRUE(statusShows(*ice, "\"listenurl\":\"http://127.0.0.1:" + std::to_string(ice->port()) + "/sc\"", 5000))
        << ice->statusJson();
    // icecast2 sets up a Shoutcast mount only once data flows, so the title
    // of the start is lost there; a later one goes to the port itself, with
    // the password percent-encoded.
    client.ShoutSetTitle("Late news");
    EXPECT_TRUE(statusShows(*ice, "\"title\":\"Late news\"", 5000)) << ice->statusJson();
    EXPECT_EQ(client.ShoutStatus(), SHOUTLIB_STREAMING);
    feeding = false;
    feeder.join();
}

namespace {

// Reads a mount as a listener and returns the byte rate over a window of
// `seconds` after `warmup` seconds, as the slope of a least-squares line
// through (time, bytes so far).
double listenerRate(int port, const std::string& mount, double warmup, double seconds) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    // The request does not ask for inline metadata, so the bytes after the header are audio alone
    // and can be counted as such.
    std::string request = "GET " + mount + " HTTP/1.0\r\n\r\n";
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    auto start = std::chrono::steady_clock::now();
    std::string head;
    bool inBody = false;
    double total = 0;
    double n = 0, st = 0, sb = 0, stt = 0, stb = 0;
    char buffer[16384];
    for (;;) {
        pollfd p{s, POLLIN, 0};
        // Three seconds without data, an error or a closed connection end the reading; the rate is
        // then taken from the samples gathered so far.
        if (poll(&p, 1, 3000) <= 0) break;
        ssize_t got = recv(s, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        size_t body = static_cast<size_t>(got);
        // The header may take several reads, and the last of them may already carry audio. With
        // 300 bytes gathered and the blank line found at 246, 300 - 246 - 4 = 50 bytes belong to
        // the body.
        if (!inBody) {
            head.append(buffer, static_cast<size_t>(got));
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            inBody = true;
            body = head.size() - end - 4;
        }
        total += static_cast<double>(body);
        // Warm-up bytes stay in the total but give no points. They raise the line as a whole and
        // leave its slope alone.
        if (t < warmup) continue;
        if (t > warmup + seconds) break;
        n += 1;
        st += t;
        sb += total;
        stt += t * t;
        stb += t * total;
    }
    close(s);
    if (n < 10) return -1;
    // For the points (1, 32000), (2, 64000) and (3, 96000) the sums give (3 * 448000 - 6 * 192000)
    // / (3 * 14 - 6 * 6) = 192000 / 6 = 32000 bytes a second.
    return (n * stb - st * sb) / (n * stt - st * st);
}

}  // namespace

TEST_F(Icecast, ListenerGetsTheBitrateOverTenSeconds) {
    IcecastOptions options;
    // A burst on connect would hand the listener stored audio faster than real time and blur the
    // pace to be measured.
    options.burstSize = 0;
    startIcecast(options);
    // The listener starts after 0.5 s and needs 1.5 s of warm-up and 10 s of window, 12 s in all,
    // so 16 s of audio outlast it.
    std::string mp2 = shouttest::makeMp2(work, 16, 256000);
    ASSERT_FALSE(mp2.empty());

    std::unique_ptr<shout_t, void (*)(shout_t*)> owner(shout_new(), shout_free);
    shout_t* s = owner.get();
    shout_set_host(s, "127.0.0.1");
    shout_set_port(s, static_cast<unsigned short>(ice->port()));
    shout_set_password(s, "srcpass");
    shout_set_mount(s, "pace");
    shout_set_nonblocking(s, 1);
    int rc = shout_open(s);
    // In non-blocking mode shout_open may return busy, so the login is polled for up to 200 * 20
    // ms = 4 s.
    for (int i = 0; i < 200 && rc == SHOUTERR_BUSY; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rc = shout_get_connected(s);
    }
    // The login may already be complete when shout_open returns.
    ASSERT_TRUE(rc == SHOUTERR_SUCCESS || rc == SHOUTERR_CONNECTED) << rc;

    // The feeder waits for the pacer's clock after every block, as fast as
    // the audio would arrive from the encoder.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (size_t pos = 0; pos < mp2.size() && feeding; pos += kFeedChunk) {
            size_t n = std::min(kFeedChunk, mp2.size() - pos);
            if (shout_send(s, reinterpret_cast<const unsigned char*>(mp2.data()) + pos, n) < 0) break;
            shout_sync(s);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double rate = listenerRate(ice->port(), "/pace", 1.5, 10.0);
    // The feeder uses the connection until it is joined, so closing comes after the join.
    feeding = false;
    feeder.join();
    shout_close(s);
    const double expected = 256000.0 / 8;
    RecordProperty("listener_bytes_per_second", std::to_string(rate));
    // Three percent of 32000 is 960, so 31040 to 32960 bytes a second pass. The -1 of a failed
    // measurement does not.
    EXPECT_NEAR(rate, expected, expected * 0.03);
}

TEST_F(Icecast, ServerKilledMidStreamIsReported) {
    // With the default action a SIGPIPE ends the process, so the test only gets through if sending
    // to the dead server does not raise one.
    std::signal(SIGPIPE, SIG_DFL);
    startIcecast();
    std::string mp2 = shouttest::makeMp2(work, 10, 256000);
    ASSERT_FALSE(mp2.empty());
    Station st(*ice, "doomed");
    shoutlib client(st.record());
    ASSERT_EQ(startStream(client), 0);
    shouttest::feedInRealTime(mp2, kFeedChunk, 32000, 1.0, [&](const uint8_t* d, size_t n) { sendTo(client, d, n); });
    EXPECT_EQ(client.ShoutStatus(), SHOUTLIB_STREAMING);
    ice->kill();
    // The first sends after the kill may still be taken by the local socket buffer, so feeding
    // goes on until the status changes, for 8 s at most.
    shouttest::feedInRealTime(mp2, kFeedChunk, 32000, 8.0, [&](const uint8_t* d, size_t n) { sendTo(client, d, n); },
                             [&] { return client.ShoutStatus() == SHOUTLIB_STREAMING; });
    EXPECT_EQ(client.ShoutStatus(), -14);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.ShoutStop(), 0);
}
