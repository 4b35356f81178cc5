// tools/vexa-engine receiving its own streams: one process sends every
// codec variant to itself (--send-to and --listen) and plays it out; and a
// relay between two processes that loses, duplicates, reorders and delays
// packets.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DatagramCapture.h"
#include "EngineDriverPeer.h"
#include "PacedSender.h"
#include "PeerProcess.h"
#include "ReceivedAudio.h"

using drivertest::RunDriver;
using drivertest::StatValue;

namespace {

// These two values go both into the generated WAV and into JudgeTone, so the expected tone and the
// sent one change together.
constexpr double kToneHz = 1000;
constexpr double kAmplitude = 0.5;

// One row of the codec table: the station to send with, and what the same process must report and
// play once it has received its own stream.
struct OwnCase {
    const char* name;
    const char* codec;
    // Channel layout as the station list spells it: "mono", "stereo", or a bare count such as "4".
    const char* mode;
    int rate;
    // For the L16 and L24 rows this is rate times channels times sample bits, for example 48000 *
    // 2 * 16 = 1536000 or 96000 * 1 * 24 = 2304000. A new uncompressed row needs the same sum.
    int bitrate;
    std::vector<std::string> options;
    // The driver's own codec number, not the RTP payload type. Mono and stereo L16 both give 10,
    // and the MPEG-TS rows give the number of the audio inside, 0 for MP2 and 25 for AAC-LC, the
    // same as without the container.
    int rxCodec;
    int rxChannels;
    // Largest distance of the median level from the sent level. It is 0.1 dB for the PCM rows and
    // 0.3 to 0.6 dB for the lossy codecs.
    double toleranceDb;
};

// Runs one driver process that sends to the port it listens on, then checks its statistics and the
// WAV it played. It must stay a void function because the ASSERT macros return from it;
// SCOPED_TRACE puts the row's name on each failure.
void receiveOwn(const OwnCase& c) {
    SCOPED_TRACE(c.name);
    std::string dir = vexatest::makeTempDir("vexa-rxown");
    int port = vexatest::freePort(vexatest::Proto::Udp);
    std::string stations = receivetest::WriteStation(dir, c.name, "rtp", c.codec, c.mode, c.rate, c.bitrate);
    // The input has two channels for each row, so the mono and four-channel rows also go through
    // the driver's change from the input's channel count to the station's.
    ASSERT_TRUE(drivertest::WriteToneWav(dir + "/tone.wav", c.rate, 2, 3.0, kToneHz, kAmplitude));
    std::vector<std::string> args{"--stations", stations, "--station", c.name, "--input", dir + "/tone.wav",
                                  "--send-to", "127.0.0.1:" + std::to_string(port), "--listen", std::to_string(port),
                                  "--output", dir + "/out.wav", "--stats"};
    // Each option gets its own --option flag, so {"23=1"} becomes "--option 23=1" and an empty
    // list adds nothing.
    for (const std::string& o : c.options) {
        args.push_back("--option");
        args.push_back(o);
    }
    std::string out;
    // The run has to end with 0 before anything else is looked at, since the statistics below are
    // parsed from its output and the WAV is read from its folder.
    ASSERT_EQ(RunDriver(args, &out), 0) << out;
    EXPECT_EQ(StatValue(out, "rx_codec"), c.rxCodec) << out;
    EXPECT_EQ(StatValue(out, "rx_channels"), c.rxChannels) << out;
    EXPECT_EQ(StatValue(out, "lost_packets"), 0) << out;

    receivetest::PlayedAudio played;
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/out.wav", played));
    // The output keeps the stream's rate from 44100 upwards, so 44100 stays 44100 and 96000 stays
    // 96000. A lower rate would be expected at 48000, though no row in the table uses one.
    EXPECT_EQ(played.rate, c.rate < 44100 ? 48000 : c.rate);
    // Each channel is judged by itself, so a channel that is silent or carries another tone fails
    // even when its neighbours are right.
    for (int ch = 0; ch < played.channels; ++ch) {
        receivetest::ToneReport r = receivetest::JudgeTone(played, ch, kToneHz, kAmplitude);
        EXPECT_GE(r.audibleWindows, 20) << "channel " << ch << "\n" << out;
        EXPECT_LE(r.gapWindows, 1) << "channel " << ch << "\n" << out;
        EXPECT_EQ(r.wrongTone, 0) << "channel " << ch;
        EXPECT_NEAR(r.medianDb, 0.0, c.toleranceDb) << "channel " << ch;
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// Forwards datagrams from its own port to `to`, dropping `loss` of them,
// sending `duplicate` of them twice, and delaying each by 0..maxDelayMs
// (so that they also arrive out of order).
class Relay {
public:
    // Takes the port to forward to, the two rates as fractions (0.10 is 10%) and the longest delay
    // in milliseconds. The port to send to is known from port() as soon as the constructor
    // returns.
    Relay(int to, double loss, double duplicate, int maxDelayMs)
        : target(to), lossRate(loss), duplicateRate(duplicate), maxDelay(maxDelayMs) {
        in = socket(AF_INET, SOCK_DGRAM, 0);
        out = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0 here, so the system picks a free one. getsockname
        // then overwrites the same structure with the real port, which is why it has to follow the
        // bind.
        bind(in, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(in, reinterpret_cast<sockaddr*>(&a), &n);
        listenPort = ntohs(a.sin_port);
        // Started last, because run() uses the sockets and the settings from its first round on.
        worker = std::thread([this] { run(); });
    }
    // The flag is set first, then the thread is joined, and only then are the sockets closed, so
    // run() never works on a closed descriptor. The join is short since the poll in run() waits 1
    // ms at most. Datagrams still waiting for their time are discarded.
    ~Relay() {
        stop = true;
        worker.join();
        close(in);
        close(out);
    }
    int port() const { return listenPort; }
    // Counts datagrams sent on, so a duplicated one counts twice and a dropped one not at all.
    long long forwarded() const { return sent.load(); }
    long long dropped() const { return lost.load(); }

private:
    using Clock = std::chrono::steady_clock;
    // The worker's loop: take in what has arrived, give each surviving copy a send time, then send
    // the copies whose time has come. The queue and the random generator are local to this thread
    // and need no lock.
    void run() {
        // The seed is fixed and the draws follow arrival order, not the clock, so the same number
        // of packets in a run meets the same pattern of losses and duplicates.
        std::mt19937 random(1234);
        std::uniform_real_distribution<double> chance(0, 1);
        // In microseconds, both ends included: a maxDelay of 50 gives 0 to 50000.
        std::uniform_int_distribution<int> delay(0, maxDelay * 1000);
        // Sorted by send time, so the next datagram due is at the front. It is a multimap because
        // two datagrams may get the same time and both must be kept.
        std::multimap<Clock::time_point, std::vector<uint8_t>> due;
        // Larger than any UDP payload, so recv never cuts a datagram short.
        std::vector<uint8_t> buffer(65536);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(target));
        while (!stop.load()) {
            pollfd p{in, POLLIN, 0};
            // The 1 ms timeout keeps the loop turning when nothing arrives. Without it, delayed
            // datagrams would wait for the next arrival and the destructor would wait on a quiet
            // socket.
            poll(&p, 1, 1);
            for (;;) {
                // The call does not block, so the inner loop empties the socket and gets -1 when
                // nothing is left.
                ssize_t n = recv(in, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n <= 0) break;
                // Loss is drawn before duplication, so a dropped packet has no copies. The draw
                // lies in [0, 1), hence a rate of 0 drops nothing and a rate of 1 drops
                // everything.
                if (chance(random) < lossRate) {
                    ++lost;
                    continue;
                }
                const int copies = chance(random) < duplicateRate ? 2 : 1;
                // Each copy draws its own delay, which is what reorders the stream. With packets
                // 20 ms apart, one delayed by 45 ms leaves at 45 while the next, delayed by 5 ms,
                // leaves at 25 and overtakes it.
                for (int k = 0; k < copies; ++k)
                    due.emplace(Clock::now() + std::chrono::microseconds(delay(random)),
                                std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
            }
            const auto now = Clock::now();
            // The queue is in time order, so the first entry that is not yet due ends the sending
            // for this round.
            while (!due.empty() && due.begin()->first <= now) {
                // A reference into the queue's entry, so the erase has to come after the send.
                const std::vector<uint8_t>& d = due.begin()->second;
                sendto(out, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                ++sent;
                due.erase(due.begin());
            }
        }
    }
    int target;
    double lossRate, duplicateRate;
    int maxDelay;
    int in = -1, out = -1;
    int listenPort = 0;
    // The stop flag and the counters are atomic because the test's thread uses them while the
    // worker runs.
    std::atomic<bool> stop{false};
    std::atomic<long long> sent{0}, lost{0};
    std::thread worker;
};

}  // namespace

// Adds nothing to the base; it only ties the table's rows to the test below.
class ReceivePathOwnStream : public ::testing::TestWithParam<OwnCase> {};

TEST_P(ReceivePathOwnStream, PlaysTheTone) { receiveOwn(GetParam()); }

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, ReceivePathOwnStream,
    ::testing::Values(
        OwnCase{"l16_stereo", "L16", "stereo", 48000, 1536000, {}, 10, 2, 0.1},
        OwnCase{"l16_mono", "L16", "mono", 48000, 768000, {}, 10, 1, 0.1},
        OwnCase{"l16_four", "L16", "4", 48000, 3072000, {}, 10, 4, 0.1},
        OwnCase{"l16_44k", "L16", "stereo", 44100, 1411200, {}, 10, 2, 0.1},
        OwnCase{"l24_stereo", "L24", "stereo", 48000, 2304000, {}, 23, 2, 0.1},
        OwnCase{"l24_mono_96k", "L24", "mono", 96000, 2304000, {}, 23, 1, 0.1},
        OwnCase{"l24_four", "L24", "4", 48000, 4608000, {}, 23, 4, 0.1},
        OwnCase{"vuzu_stereo", "VUZU", "stereo", 48000, 256000, {}, 12, 2, 0.3},
        OwnCase{"vuzu_mono", "VUZU", "mono", 48000, 128000, {}, 12, 1, 0.3},
        OwnCase{"vuzu24_stereo", "VUZU-24", "stereo", 48000, 512000, {}, 13, 2, 0.3},
        OwnCase{"vuzu24_mono", "VUZU-24", "mono", 48000, 256000, {}, 13, 1, 0.3},
        OwnCase{"vuzu24_four", "VUZU-24", "4", 48000, 1024000, {}, 13, 4, 0.3},
        OwnCase{"vuzu_speech", "VUZU-s", "mono", 48000, 51200, {}, 18, 1, 0.5},
        OwnCase{"g711a", "G711-A", "mono", 48000, 64000, {}, 7, 1, 0.6},
        OwnCase{"g711u", "G711-u", "mono", 48000, 64000, {}, 8, 1, 0.6},
        OwnCase{"g722", "G722", "mono", 48000, 64000, {}, 9, 1, 0.6},
        OwnCase{"opus_audio", "Opus Audio", "stereo", 48000, 96000, {}, 22, 2, 0.5},
        OwnCase{"opus_voice", "Opus Voice", "mono", 48000, 32000, {}, 22, 1, 0.5},
        OwnCase{"mp2", "MP2", "stereo", 48000, 256000, {}, 0, 2, 0.3},
        OwnCase{"mp2_mono_44k", "MP2", "mono", 44100, 128000, {}, 0, 1, 0.3},
        OwnCase{"mp2_dual", "MP2-DM", "stereo", 48000, 256000, {}, 31, 2, 0.3},
        OwnCase{"aac_lc", "AAC-LC", "stereo", 48000, 128000, {}, 25, 2, 0.3},
        OwnCase{"aac_he", "AAC-HE", "stereo", 48000, 64000, {}, 3, 2, 0.5},
        OwnCase{"aac_hev2", "AAC-HEv2", "stereo", 48000, 48000, {}, 4, 2, 0.5},
        OwnCase{"aac_ld", "AAC-LD", "stereo", 48000, 128000, {}, 26, 2, 0.3},
        OwnCase{"aac_eld", "AAC-ELD", "stereo", 48000, 128000, {}, 28, 2, 0.3},
        OwnCase{"aac_eldv2", "AAC-ELDV2", "stereo", 48000, 64000, {}, 30, 2, 0.5},
        OwnCase{"mpegts_mp2", "MP2", "stereo", 48000, 256000, {"23=1"}, 0, 2, 0.3},
        OwnCase{"mpegts_aac", "AAC-LC", "stereo", 48000, 128000, {"23=1"}, 25, 2, 0.3}),
    [](const ::testing::TestParamInfo<OwnCase>& info) { return std::string(info.param.name); });

// 10% loss, 5% duplicates and up to 50 ms of delay between a driver's
// stream and a receiving driver: the receiver keeps running, reports the
// gaps, and plays a continuous tone (each lost packet concealed). The
// sender's stream is taken first (--fast) and sent on in real time once the
// receiver plays, so that a sender that starts late on a loaded machine
// does not cut into the receiver's seconds.
TEST(ReceivePathRelay, LossReorderDuplicatesAndJitter) {
    std::string dir = vexatest::makeTempDir("vexa-relay");
    const int receivePort = vexatest::freePort(vexatest::Proto::Udp);
    // Set up before the receiver exists, which does no harm as it forwards nothing until the paced
    // sender starts.
    Relay relay(receivePort, 0.10, 0.05, 50);
    const std::string stations =
        receivetest::WriteStation(dir, "opus", "rtp", "Opus Audio", "stereo", 48000, 96000,
                                  ",Extra jitter buffer,Dynamic jitter buffer", ",100,200");
    // At 20 ms a packet, 8 s of tone make about 400 packets, the number that the limits further
    // down are based on.
    ASSERT_TRUE(drivertest::WriteToneWav(dir + "/tone.wav", 48000, 2, 8.0, kToneHz, kAmplitude));
    std::vector<drivertest::Datagram> stream;
    {
        drivertest::UdpCollector collector;
        std::string out;
        ASSERT_EQ(RunDriver({"--stations", stations, "--station", "opus", "--input", dir + "/tone.wav", "--fast",
                             "--send-to", "127.0.0.1:" + std::to_string(collector.port())},
                            &out),
                  0)
            << out;
        // The driver has already exited, so only datagrams still on their way can follow. Taking
        // the stream after this wait keeps them in it.
        collector.WaitQuiet(300, 5000);
        stream = collector.Take();
    }
    // The packets' time from their RTP timestamps (48 kHz for Opus).
    ASSERT_GT(stream.size(), 300u);
    const sendtest::RtpView head = sendtest::ParseRtp(stream.front()), tail = sendtest::ParseRtp(stream.back());
    ASSERT_TRUE(head.valid && tail.valid);
    // N packets span N - 1 intervals. With 400 packets stamped 960 apart, the stamps span 383040,
    // which is 7.98 s, and dividing by 399 gives 0.02 s a packet.
    const double period = (tail.timestamp - head.timestamp) / 48000.0 / static_cast<double>(stream.size() - 1);
    ASSERT_NEAR(period, 0.02, 0.015);

    vexatest::PeerProcess receiver;
    // Ten seconds of receiving leave room for the 8 s stream and for its start.
    ASSERT_TRUE(receiver.start({drivertest::DriverPath(), "--stations", stations, "--station", "opus", "--listen",
                                std::to_string(receivePort), "--output", dir + "/out.wav", "--seconds", "10",
                                "--stats"},
                               dir + "/receiver.log"));
    // Datagrams sent to a port that nobody holds yet would vanish without being in the relay's
    // count, so the receiver must have the port first.
    ASSERT_TRUE(receiver.waitUntilHolding(receivePort, vexatest::Proto::Udp, drivertest::kDriverStartMs))
        << receiver.log();
    ASSERT_TRUE(drivertest::WaitForPlayOut(dir + "/out.wav", 0.2)) << receiver.log();
    rtptest::PacedSender sender;
    // The stream is moved into the sender and must not be read afterwards; the period was worked
    // out from it before this.
    ASSERT_TRUE(sender.start(relay.port(), std::move(stream), period));
    sender.wait();
    ASSERT_EQ(receiver.wait(60000), 0) << receiver.log();
    const std::string stats = receiver.log();
    // About 40 of 400 packets are dropped at 10%, so half of that is a lower limit that chance
    // hardly reaches.
    EXPECT_GT(relay.dropped(), 20);
    // Around 360 of 400 packets get through, which leaves a margin above 300.
    EXPECT_GT(StatValue(stats, "rx_result_0"), 300) << stats;
    EXPECT_GT(StatValue(stats, "lost_packets"), 10) << stats;
    // Gaps show as status 2 (or 6 for a long run of them).
    EXPECT_GT(std::max(StatValue(stats, "rx_status_2"), StatValue(stats, "rx_status_6")), 0) << stats;
    EXPECT_EQ(StatValue(stats, "rx_codec"), 22) << stats;

    receivetest::PlayedAudio played;
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/out.wav", played));
    for (int ch = 0; ch < played.channels; ++ch) {
        receivetest::ToneReport r = receivetest::JudgeTone(played, ch, kToneHz, kAmplitude);
        EXPECT_GE(r.audibleWindows, 70) << stats;
        EXPECT_LE(r.gapWindows, 2) << stats;
        EXPECT_EQ(r.wrongTone, 0);
        // Concealed blocks are the tone backwards: their phase jumps lower
        // the tone's coherent level in a window, not its power.
        EXPECT_NEAR(r.rmsMedianDb, 0.0, 1.0);
        // Allows the coherent level to fall to about half the amplitude, while the power measured
        // above has to stay within 1 dB.
        EXPECT_GT(r.medianDb, -6.0);
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// Faster than real time the process still hears all of its own stream:
// --fast plays each block as the stream arrives, --pace 4 at four times
// real time; every input frame is sent, none is lost, and the output plays
// the session's frames.
TEST(ReceivePathDriver, OwnStreamFastAndPaced) {
    const std::string dir = vexatest::makeTempDir("vexa-rxfast");
    const std::string stations = receivetest::WriteStation(dir, "l16", "rtp", "L16", "stereo", 48000, 1536000);
    ASSERT_TRUE(drivertest::WriteToneWav(dir + "/tone.wav", 48000, 2, 3.0, kToneHz, kAmplitude));
    // The first element spells out its type so that the plain braces of the second can be read as
    // the same type.
    for (const std::vector<std::string> speed : {std::vector<std::string>{"--fast"}, {"--pace", "4"}}) {
        SCOPED_TRACE(speed[0]);
        const int port = vexatest::freePort(vexatest::Proto::Udp);
        std::vector<std::string> args{"--stations", stations, "--station", "l16", "--input", dir + "/tone.wav",
                                      "--send-to", "127.0.0.1:" + std::to_string(port), "--listen",
                                      std::to_string(port), "--output", dir + "/out.wav", "--stats"};
        args.insert(args.end(), speed.begin(), speed.end());
        std::string out;
        ASSERT_EQ(RunDriver(args, &out), 0) << out;
        // The 3 s file at 48000 Hz holds 144000 frames, and both directions must reach exactly
        // that whatever the speed.
        EXPECT_EQ(StatValue(out, "frames_in"), 3 * 48000) << out;
        EXPECT_EQ(StatValue(out, "frames_out"), 3 * 48000) << out;
        EXPECT_EQ(StatValue(out, "lost_packets"), 0) << out;
        EXPECT_EQ(StatValue(out, "worker_dropped"), 0) << out;
        // One datagram sent but not counted as received is tolerated.
        EXPECT_GE(StatValue(out, "datagrams_in"), StatValue(out, "datagrams") - 1) << out;
        receivetest::PlayedAudio played;
        ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/out.wav", played));
        for (int ch = 0; ch < played.channels; ++ch) {
            receivetest::ToneReport r = receivetest::JudgeTone(played, ch, kToneHz, kAmplitude);
            EXPECT_GE(r.audibleWindows, 20) << "channel " << ch << "\n" << out;
            EXPECT_LE(r.gapWindows, 1) << "channel " << ch << "\n" << out;
            // Wider than the 0.1 dB that the same codec has to meet at normal speed.
            EXPECT_NEAR(r.medianDb, 0.0, 0.5) << "channel " << ch;
        }
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// Tells two exit codes apart: 2 for arguments that are wrong in themselves (port 0, a port above
// 65535, a missing value) and 1 for a valid request that fails when it is carried out.
TEST(ReceivePathDriver, BadListenArguments) {
    std::string out;
    EXPECT_EQ(RunDriver({"--listen", "0", "--seconds", "1"}, &out), 2) << out;
    EXPECT_EQ(RunDriver({"--listen", "70000", "--seconds", "1"}, &out), 2) << out;
    EXPECT_EQ(RunDriver({"--listen"}, &out), 2) << out;
    // A port already taken is a run-time failure with a message.
    const int port = vexatest::freePort(vexatest::Proto::Udp);
    int held = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Bound on all local addresses, so the driver's own bind collides whichever address it asks
    // for. The socket stays open until the station runs below are done, as they need the port
    // taken too.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(RunDriver({"--listen", std::to_string(port), "--seconds", "1"}, &out), 1) << out;
    EXPECT_NE(out.find("cannot listen"), std::string::npos) << out;
    // So for a station's receive, alone and when it also sends there.
    const std::string dir = vexatest::makeTempDir("vexa-rxheld");
    const std::string stations = receivetest::WriteStation(dir, "l16", "rtp", "L16", "mono", 48000, 768000);
    // The first round only receives; the second also sends to the same port, and the failure to
    // listen must still end the run with the same message.
    for (bool sending : {false, true}) {
        std::vector<std::string> args{"--stations", stations, "--station", "l16", "--listen", std::to_string(port),
                                      "--seconds", "1"};
        if (sending) args.insert(args.end(), {"--send-to", "127.0.0.1:" + std::to_string(port)});
        EXPECT_EQ(RunDriver(args, &out), 1) << out;
        EXPECT_NE(out.find("cannot listen on UDP port " + std::to_string(port)), std::string::npos) << out;
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
    close(held);
    // An output file that cannot be created is a run-time failure as well, with no listening
    // involved.
    EXPECT_EQ(RunDriver({"--output", "/nonexistent-folder/x.wav", "--seconds", "1"}, &out), 1) << out;
}

// --events in runs that are no SIP call: a plain RTP station's receive
// reports, among its call states, the sender it adopted (code 19 with the
// sender's address); a plain RTP send from a station with a User says
// nothing of a registration, which only a SIP station makes.
TEST(ReceivePathDriver, EventsOfPlainRtpRuns) {
    const std::string dir = vexatest::makeTempDir("vexa-rxevents");
    const int port = vexatest::freePort(vexatest::Proto::Udp);
    vexatest::PeerProcess listener;
    // Three seconds are enough for the one second of packets sent below, 50 at 20 ms each.
    ASSERT_TRUE(listener.start({drivertest::DriverPath(), "--listen", std::to_string(port), "--seconds", "3", "--events"},
                               dir + "/listen.log"));
    ASSERT_TRUE(listener.waitUntilHolding(port, vexatest::Proto::Udp, drivertest::kDriverStartMs)) << listener.log();
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    // L16 mono at 44.1 kHz (payload type 11), 20 ms of silence a packet.
    std::vector<uint8_t> packet(12 + 882 * 2, 0);
    // RTP version 2 with no padding, extension or contributing sources.
    packet[0] = 0x80;
    packet[1] = 11;
    // The last byte of the SSRC. It is the same in each packet, so they all belong to one sender.
    packet[11] = 7;
    for (int n = 0; n < 50; ++n) {
        // The sequence number, high byte first. The timestamp in bytes 4 to 7 stays 0 throughout,
        // as this run checks only the report of the sender and the exit code.
        packet[2] = static_cast<uint8_t>(n >> 8);
        packet[3] = static_cast<uint8_t>(n);
        sendto(s, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(s);
    EXPECT_EQ(listener.wait(30000), 0) << listener.log();
    // The line break and the tab around the code keep 19 from matching inside a longer number, and
    // the final break requires the address to stand alone, without a port.
    EXPECT_NE(listener.log().find("\n19\t127.0.0.1\n"), std::string::npos) << listener.log();

    // The last two arguments extend the station list's heading and its row. They pair up by
    // position, so both need the same number of entries.
    const std::string stations = receivetest::WriteStation(dir, "desk", "rtp", "L16", "mono", 48000, 768000, ",User,Password",
                                                           ",someone,secret");
    // Nobody listens on this port. Plain RTP expects no answer, so the run must still end with 0.
    const int peer = vexatest::freePort(vexatest::Proto::Udp);
    std::string out;
    ASSERT_EQ(RunDriver({"--stations", stations, "--station", "desk", "--send-to", "127.0.0.1:" + std::to_string(peer),
                         "--seconds", "0.5", "--events"},
                        &out),
              0)
        << out;
    EXPECT_NE(out.find("\n2\t"), std::string::npos) << "the connect is reported\n" << out;
    EXPECT_EQ(out.find("registered="), std::string::npos) << out;
    vexatest::runCommand("rm -rf '" + dir + "'");
}

