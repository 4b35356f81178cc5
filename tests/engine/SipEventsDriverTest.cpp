// tools/vexa-engine --events: the SIP session runs through the controller
// and the driver prints its call-state codes. Registration at kamailio, two
// drivers calling each other through it, a refused call and refused
// arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DriverEvents.h"
#include "EngineDriverPeer.h"
#include "KamailioPeer.h"
#include "PeerProcess.h"
#include "ReceivedAudio.h"
#include "ScriptedServer.h"
#include "SippPeer.h"

using drivertest::DriverPath;
using drivertest::RunDriver;
using drivertest::WriteToneWav;

namespace {

// The two tones differ so that a recording shows whose sound it holds. Both fit whole periods into
// the 1.0 s input files (1000 and 440), so a file played over and over has no click at the seam
// that could be judged as a gap.
constexpr double kCallerHz = 1000;
constexpr double kCalleeHz = 440;
constexpr double kAmplitude = 0.5;

using Event = drivertest::DriverEvent;

// Keeps the order and the repeats of the run: events 5, 7, 5 with 5 wanted give 5, 5. Comparing
// the result with an exact list therefore checks the order and also that each wanted code came
// just once. List a code once in wanted, or it is added twice for each event.
std::vector<int> codesAmong(const std::vector<Event>& all, const std::vector<int>& wanted) {
    std::vector<int> out;
    for (const Event& e : all)
        for (int w : wanted)
            if (e.code == w) out.push_back(e.code);
    return out;
}

// Presence only, for codes whose place among the others or number of repeats does not matter;
// false for a run without events.
bool saw(const std::vector<Event>& all, int code) {
    for (const Event& e : all)
        if (e.code == code) return true;
    return false;
}

std::string kamailioConfig() { return vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg"; }

}  // namespace

TEST(SipEventsDriver, RegistrationAtKamailioPrintsItsCodes) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(kamailioConfig());
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const std::string dir = vexatest::makeTempDir("vexa-sipevents");
    // The User column carries the registrar as user@host:port, and the port is known only once
    // kamailio has started, so the file is written after that.
    ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv",
                                    "profile,Server,User,Password,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                                    "carol,dave,carol@127.0.0.1:" + std::to_string(kamailio.port()) +
                                        ",secret,nacip,G722,mono,48000,64000\n"));
    std::string output;
    ASSERT_EQ(0, RunDriver({"--stations", dir + "/stations.csv", "--station", "carol", "--register", "--events",
                            "--sip-timeout", "30"},
                           &output))
        << output << kamailio.log();
    // Up to the registration; the hang-up at the end reports the sockets closed.
    auto all = drivertest::DriverEvents(output);
    // Index of the first connecting event, which marks the end of the registration. Without one it
    // ends equal to all.size(), and the assertion below must stop the test there, as the resize
    // would then lengthen the list by an empty event instead of cutting it.
    size_t registered = 0;
    while (registered < all.size() && all[registered].code != drivertest::kEventConnecting) ++registered;
    ASSERT_LT(registered, all.size()) << output;
    all.resize(registered + 1);
    // The shortest good run is registering, one progress event, connecting. The floor of three
    // also keeps all.size() - 2 from wrapping around or landing on the first event.
    ASSERT_GE(all.size(), 3u) << output;
    EXPECT_EQ(drivertest::kEventRegistering, all.front().code) << output;
    EXPECT_EQ(drivertest::kEventRegisterProgress, all[all.size() - 2].code) << output;
    EXPECT_EQ("", all[all.size() - 2].text) << output;
    // The progress events between the first and the last one carry two spaces, the last an empty
    // text. With five events the loop checks indexes 1 and 2, and index 3 was checked above; with
    // three it has nothing to check.
    for (size_t i = 1; i + 2 < all.size(); ++i) {
        EXPECT_EQ(drivertest::kEventRegisterProgress, all[i].code) << output;
        EXPECT_EQ("  ", all[i].text) << output;
    }
    EXPECT_NE(std::string::npos, output.find("led\t1")) << output;
    vexatest::runCommand("rm -rf '" + dir + "'");
}

TEST(SipEventsDriver, TwoDriversCallEachOtherThroughTheController) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(kamailioConfig());
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const std::string dir = vexatest::makeTempDir("vexa-sipevents");
    const std::string registrar = "@127.0.0.1:" + std::to_string(kamailio.port());
    // Server names the other party and User the station's own account: the caller is alice and
    // calls bob, the callee is bob. That is why the test waits for bob's contact before the call.
    const std::string csv = std::string("profile,Server,User,Password,Protocol,Encoder,Mode,Sample-rate,Bitrate\n") +
                            "caller,bob,alice" + registrar + ",secret,nacip,G722,mono,48000,64000\n" +
                            "callee,alice,bob" + registrar + ",secret,nacip,G722,mono,48000,64000\n";
    ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv", csv));
    ASSERT_TRUE(WriteToneWav(dir + "/caller.wav", 48000, 1, 1.0, kCallerHz, kAmplitude));
    ASSERT_TRUE(WriteToneWav(dir + "/callee.wav", 48000, 1, 1.0, kCalleeHz, kAmplitude));
    // Each side's own RTP port: two controllers on one machine would both
    // take the first free port of the default.
    const int calleeRtp = shouttest::freePortPair();
    // Drawn again until it differs, since nothing here reserves the first pair between the two
    // calls.
    int callerRtp = shouttest::freePortPair();
    while (callerRtp == calleeRtp) callerRtp = shouttest::freePortPair();

    // The called side runs in the background with its output going to a file, while RunDriver
    // below blocks until the caller has exited.
    vexatest::PeerProcess callee;
    ASSERT_TRUE(callee.start({DriverPath(), "--stations", dir + "/stations.csv", "--station", "callee", "--answer",
                              "--rtp-port", std::to_string(calleeRtp), "--events", "--input", dir + "/callee.wav", "--output", dir + "/callee-out.wav",
                              "--sip-timeout", "60"},
                             dir + "/callee.out"));
    // A call placed before bob is registered would find no contact at kamailio to be forwarded to.
    ASSERT_TRUE(kamailio.waitForContact("bob", true, 30000)) << callee.log();

    std::string callerOut;
    const int callerCode = RunDriver({"--stations", dir + "/stations.csv", "--station", "caller", "--call", "bob",
                                      "--register", "--rtp-port", std::to_string(callerRtp), "--events", "--input", dir + "/caller.wav", "--output",
                                      dir + "/caller-out.wav", "--sip-timeout", "60", "--hangup-after", "4"},
                                     &callerOut);
    // Not fatal, so that the callee's output is still collected and printed next to the caller's
    // if both went wrong.
    EXPECT_EQ(0, callee.wait(30000)) << callee.log();
    const std::string calleeOut = callee.log();
    ASSERT_EQ(0, callerCode) << callerOut << "\n--- callee\n" << calleeOut;

    const auto caller = drivertest::DriverEvents(callerOut);
    // --register adds registration events to this run; they are filtered out, and what remains
    // must be exactly these three in this order.
    EXPECT_EQ(codesAmong(caller, {drivertest::kEventInviting, drivertest::kEventAnswered, drivertest::kEventStreamUp}), std::vector<int>({drivertest::kEventInviting, drivertest::kEventAnswered, drivertest::kEventStreamUp}))
        << callerOut;
    const auto called = drivertest::DriverEvents(calleeOut);
    EXPECT_TRUE(saw(called, drivertest::kEventIncoming)) << calleeOut;
    EXPECT_TRUE(saw(called, drivertest::kEventStreamUp)) << calleeOut;
    // The caller hung up after its 4 s: the called side saw the peer go.
    EXPECT_TRUE(saw(called, drivertest::kEventPeerHungUp)) << calleeOut;

    // Each side's output device played the other side's tone, not its own.
    struct Side {
        std::string path;
        // heard is the other side's frequency, own the one this side sent, which must not be
        // audible in its own output.
        double heard, own;
    };
    for (const Side& side : {Side{dir + "/caller-out.wav", kCalleeHz, kCallerHz},
                             Side{dir + "/callee-out.wav", kCallerHz, kCalleeHz}}) {
        SCOPED_TRACE(side.path);
        receivetest::PlayedAudio played;
        ASSERT_TRUE(receivetest::ReadPlayedWav(side.path, played));
        for (int ch = 0; ch < played.channels; ++ch) {
            // A low floor rather than the expected count, because the length of audio played
            // depends on how soon the peer's stream is up.
            EXPECT_GE(receivetest::JudgeTone(played, ch, side.heard, kAmplitude).audibleWindows, 10) << ch;
            EXPECT_EQ(0, receivetest::JudgeTone(played, ch, side.own, kAmplitude).audibleWindows) << ch;
        }
    }
    // Both drivers have exited by now; false waits for the contact to be gone, so each must have
    // removed its registration on the way out.
    EXPECT_TRUE(kamailio.waitForContact("alice", false)) << kamailio.contacts();
    EXPECT_TRUE(kamailio.waitForContact("bob", false)) << kamailio.contacts();
    // After a failure the directory stays, with the recordings and the callee's output to look
    // into.
    if (!::testing::Test::HasFailure()) vexatest::runCommand("rm -rf '" + dir + "'");
}

TEST(SipEventsDriver, ACallRefusedAfterRegistrationShowsTheMicErrorBox) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(kamailioConfig());
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const std::string dir = vexatest::makeTempDir("vexa-sipevents");
    // Follow caller in the Encoder column is what gets the call refused: the station has no codec
    // of its own to offer. Its registration is in order.
    ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv",
                                    "profile,Server,User,Password,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                                    "carol,carol,carol@127.0.0.1:" + std::to_string(kamailio.port()) +
                                        ",secret,nacip,Follow caller,mono,48000,64000\n"));
    // The call button pressed while idle: the station registers, then the
    // call of a station that only follows a caller's codec is refused
    // through the message box.
    std::string output;
    EXPECT_EQ(1, RunDriver({"--stations", dir + "/stations.csv", "--station", "carol", "--call", "dave", "--events",
                            "--sip-timeout", "30"},
                           &output));
    // A tab parts the title from the text, and the line break within the text is printed as it is,
    // so the match spans two lines of output. The closing newline pins the end of the text.
    EXPECT_NE(std::string::npos, output.find("box\tMic error\tNo Codec format set.\nIt's set at \"Follow Caller\"\n")) << output;
    vexatest::runCommand("rm -rf '" + dir + "'");
}

TEST(SipEventsDriver, BusyCalleeEndsWithItsCode) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    // sipp stands in for the called party and refuses with 486, the SIP status for busy, filled
    // into the scenario in place of CODE. No registrar takes part.
    vexatest::SippPeer callee;
    ASSERT_TRUE(callee.start(
        callee.instantiate(vexatest::sourceDir() + "/tests/sip/scenarios/uas_refuse.xml", {{"CODE", "486"}}), ""));
    const std::string dir = vexatest::makeTempDir("vexa-sipevents");
    // No User or Password column, so the station has no account, and --call below gives the full
    // address with sipp's port instead of a bare name.
    ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv",
                                    "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                                    "anon,bob@127.0.0.1:" + std::to_string(callee.port()) +
                                        ",nacip,G722,mono,48000,64000\n"));
    std::string output;
    EXPECT_EQ(1, RunDriver({"--stations", dir + "/stations.csv", "--station", "anon", "--call",
                            "bob@127.0.0.1:" + std::to_string(callee.port()), "--events", "--sip-timeout", "20"},
                           &output));
    EXPECT_TRUE(saw(drivertest::DriverEvents(output), drivertest::kEventBusy)) << output;
    // sipp exits with 0 only if its scenario ran to the end, so this also checks the driver's side
    // of the exchange after the refusal.
    EXPECT_EQ(0, callee.wait(15000)) << callee.log();
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// --events is taken in every run, not only in a SIP call: a run without a
// connection and a plain RTP station's send print the controller's reports.
TEST(SipEventsDriver, EventsInRunsWithoutACall) {
    const std::string dir = vexatest::makeTempDir("vexa-sipevents");
    // The bitrate is that of uncompressed 16-bit stereo: 48000 samples x 2 channels x 16 bits =
    // 1536000.
    ASSERT_TRUE(vexatest::writeFile(dir + "/rtp.csv",
                                    "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                                    "rtp,127.0.0.1:9,rtp,L16,stereo,48000,1536000\n"));
    // In turn: no connection, a send without a station, and a send from an RTP station. Nothing in
    // the test listens on port 9; RTP over UDP has no handshake, so the sender needs no peer.
    // --seconds bounds each run, as there is no call whose end would stop it.
    const std::vector<std::string> cases[] = {
        {"--events", "--seconds", "1"},
        {"--events", "--send-to", "127.0.0.1:9", "--seconds", "1"},
        {"--stations", dir + "/rtp.csv", "--station", "rtp", "--events", "--send-to", "127.0.0.1:9", "--seconds", "1"},
    };
    for (const auto& args : cases) {
        std::string output;
        EXPECT_EQ(0, RunDriver(args, &output)) << output;
        EXPECT_TRUE(saw(drivertest::DriverEvents(output), drivertest::kEventCallOn)) << "the call button's report\n" << output;
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}
