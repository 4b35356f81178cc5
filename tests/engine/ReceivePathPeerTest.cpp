// Real senders: ffmpeg and GStreamer send a 1 kHz tone at -6 dBFS in each
// static payload type, MPEG audio (44.1 kHz frames with padding, several
// per packet) and MPEG-TS; tools/vexa-engine receives it (--listen) and
// plays it out (--output) at 48 kHz. The played audio carries the tone at
// its frequency and level without gaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineDriverPeer.h"
#include "PeerProcess.h"
#include "ReceivedAudio.h"

using vexatest::PeerProcess;

namespace {

// The ffmpeg sources and the GStreamer pipeline below write 1000 and 0.5 as literal text, so a
// change here has to be made there too.
constexpr double kToneHz = 1000;
constexpr double kAmplitude = 0.5;
// Sets the GStreamer buffer count, the receiver's running time and the audible minimum. The ffmpeg
// sources carry their own d=3, which must agree with it.
constexpr int kToneSeconds = 3;

// One sender: the program with its arguments, and what the receiver must recognise in its stream.
struct PeerCase {
    const char* name;
    const char* program;  // "ffmpeg" or "gst-launch-1.0"
    // The sender's arguments with PORT standing for the port.
    std::vector<std::string> args;
    // The driver's codec number, not the payload type on the wire: L16 mono sent with payload type
    // 11 is still expected as 10.
    int codec;            // what the receive path must identify
    int channels;
    double toleranceDb;
};

// Replaces each PORT in the argument. The search restarts from the beginning each time, and it
// ends because the digits put in can never form the word again.
std::string withPort(const std::string& arg, int port) {
    std::string out = arg;
    for (size_t at = out.find("PORT"); at != std::string::npos; at = out.find("PORT"))
        out.replace(at, 4, std::to_string(port));
    return out;
}

// Starts the receiver, waits until it holds the port, lets the sender run to its end, and then
// judges the receiver's statistics and WAV.
void receiveFrom(const PeerCase& c) {
    SCOPED_TRACE(c.name);
    // A missing program fails the test instead of skipping it.
    ASSERT_TRUE(vexatest::haveProgram(c.program)) << c.program << " is a required test peer";
    std::string dir = vexatest::makeTempDir("vexa-rxpeer");
    int port = vexatest::freePort(vexatest::Proto::Udp);
    // The station says L16 stereo for every sender, so the expected codec and channel count have
    // to come from the received stream, not from the station's settings.
    std::string stations = receivetest::WriteStation(dir, "rx", "rtp", "L16", "stereo", 48000, 1536000);

    PeerProcess receiver;
    // The receiver stops by itself after 3 + 7 = 10 seconds; the extra seven cover the sender's
    // start and the end of the stream.
    ASSERT_TRUE(receiver.start({drivertest::DriverPath(), "--stations", stations, "--station", "rx", "--listen",
                                std::to_string(port), "--output", dir + "/out.wav", "--seconds",
                                std::to_string(kToneSeconds + 7), "--stats"},
                               dir + "/receiver.log"));
    // Must come before the sender starts, or the first packets would go to a port nobody holds and
    // shorten the tone.
    ASSERT_TRUE(receiver.waitUntilHolding(port, vexatest::Proto::Udp, drivertest::kDriverStartMs)) << receiver.log();

    std::vector<std::string> argv{c.program};
    // The port is chosen in this function, after the table's arguments were written, so it is
    // filled in only now.
    for (const std::string& a : c.args) argv.push_back(withPort(a, port));
    PeerProcess sender;
    ASSERT_TRUE(sender.start(argv, dir + "/sender.log"));
    EXPECT_EQ(sender.wait(60000), 0) << sender.log();
    // Statistics and WAV are read only after the receiver has exited, and a failure here ends the
    // test since neither could be relied on.
    ASSERT_EQ(receiver.wait(60000), 0) << receiver.log();
    const std::string stats = receiver.log();
    EXPECT_EQ(drivertest::StatValue(stats, "rx_codec"), c.codec) << stats;
    EXPECT_EQ(drivertest::StatValue(stats, "rx_channels"), c.channels) << stats;

    receivetest::PlayedAudio played;
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/out.wav", played));
    // The output is 48000 Hz whatever the sender used, 8000 Hz for G.711 as well as 44100 Hz for
    // L16.
    ASSERT_EQ(played.rate, 48000);
    for (int ch = 0; ch < played.channels; ++ch) {
        receivetest::ToneReport r = receivetest::JudgeTone(played, ch, kToneHz, kAmplitude);
        // 3 * 10 / 2 = 15 windows.
        EXPECT_GE(r.audibleWindows, kToneSeconds * 10 / 2) << "channel " << ch << "\n" << stats;
        EXPECT_LE(r.gapWindows, 1) << "channel " << ch << "\n" << stats;
        EXPECT_EQ(r.wrongTone, 0) << "channel " << ch;
        EXPECT_NEAR(r.medianDb, 0.0, c.toleranceDb) << "channel " << ch;
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

const std::string kMono = "aevalsrc=0.5*sin(2*PI*1000*t):s=48000:d=3";
// The bar separates the channels' expressions, here the same tone twice.
const std::string kStereo = "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=3";

// Builds the ffmpeg arguments: source first, then the encoder's options, then the output. The
// order matters because ffmpeg applies options to the next file named, so the encoder's options
// must follow -i.
std::vector<std::string> ffmpeg(const std::string& source, std::vector<std::string> encode,
                                const std::string& format = "rtp") {
    // -re reads the source at its own speed. Without it ffmpeg would send the three seconds as
    // fast as it can encode them.
    std::vector<std::string> a{"-v", "error", "-nostdin", "-re", "-f", "lavfi", "-i", source};
    a.insert(a.end(), encode.begin(), encode.end());
    a.insert(a.end(), {"-f", format, "rtp://127.0.0.1:PORT"});
    return a;
}

// A live test tone of 3 s in 20 ms buffers, then `chain` and a UDP sink.
std::vector<std::string> gstreamer(int rate, const std::string& caps, const std::string& chain) {
    // A buffer holds rate / 50 samples, which is 20 ms: 160 at 8000 Hz, 882 at 44100 Hz. 3 * 50 =
    // 150 buffers make 3 s, after which the pipeline ends and the program exits by itself.
    std::string pipeline = "audiotestsrc is-live=true wave=sine freq=1000 volume=0.5 samplesperbuffer=" +
                           std::to_string(rate / 50) + " num-buffers=" + std::to_string(kToneSeconds * 50) + " ! " +
                           caps + " ! " + chain + " ! udpsink host=127.0.0.1 port=PORT";
    std::vector<std::string> a{"-q"};
    size_t from = 0;
    // No shell splits the pipeline, so it is cut at the spaces here. Repeated spaces give no empty
    // argument, and the last word ends at the end of the string. A value that itself contains a
    // space would be cut apart.
    for (size_t to = pipeline.find(' '); from < pipeline.size(); to = pipeline.find(' ', from)) {
        if (to == std::string::npos) to = pipeline.size();
        if (to > from) a.push_back(pipeline.substr(from, to - from));
        from = to + 1;
    }
    return a;
}

}  // namespace

class ReceivePathPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(ReceivePathPeer, PlaysTheTone) { receiveFrom(GetParam()); }

// MP2 at 128 kbit/s and 44.1 kHz needs 144 * 128000 / 44100 = 417.96 bytes a frame, so most frames
// carry a padding byte and frame sizes vary between 417 and 418.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, ReceivePathPeer,
    ::testing::Values(
        PeerCase{"pcmu", "ffmpeg", ffmpeg(kMono, {"-ar", "8000", "-ac", "1", "-c:a", "pcm_mulaw"}), 8, 1, 0.6},
        PeerCase{"pcma", "ffmpeg", ffmpeg(kMono, {"-ar", "8000", "-ac", "1", "-c:a", "pcm_alaw"}), 7, 1, 0.6},
        PeerCase{"g722", "ffmpeg", ffmpeg(kMono, {"-ar", "16000", "-ac", "1", "-c:a", "g722"}), 9, 1, 0.6},
        PeerCase{"l16_stereo_44k", "ffmpeg", ffmpeg(kStereo, {"-ar", "44100", "-ac", "2", "-c:a", "pcm_s16be"}), 10, 2, 0.3},
        PeerCase{"l16_mono_44k", "ffmpeg", ffmpeg(kMono, {"-ar", "44100", "-ac", "1", "-c:a", "pcm_s16be"}), 10, 1, 0.3},
        PeerCase{"mp2_44k_padded", "ffmpeg", ffmpeg(kStereo, {"-ar", "44100", "-ac", "2", "-c:a", "mp2", "-b:a", "128k"}), 0, 2, 0.5},
        PeerCase{"mpegts_mp2", "ffmpeg", ffmpeg(kStereo, {"-ar", "48000", "-ac", "2", "-c:a", "mp2", "-b:a", "192k"}, "rtp_mpegts"), 0, 2, 0.5},
        PeerCase{"mpegts_aac", "ffmpeg", ffmpeg(kStereo, {"-ar", "48000", "-ac", "2", "-c:a", "aac", "-b:a", "128k"}, "rtp_mpegts"), 25, 2, 0.5}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

// Row names repeat those of the ffmpeg table; the GStreamer prefix keeps the full test names
// apart.
INSTANTIATE_TEST_SUITE_P(
    GStreamer, ReceivePathPeer,
    ::testing::Values(
        PeerCase{"pcmu", "gst-launch-1.0", gstreamer(8000, "audio/x-raw,format=S16LE,rate=8000,channels=1", "mulawenc ! rtppcmupay"), 8, 1, 0.6},
        PeerCase{"pcma", "gst-launch-1.0", gstreamer(8000, "audio/x-raw,format=S16LE,rate=8000,channels=1", "alawenc ! rtppcmapay"), 7, 1, 0.6},
        PeerCase{"g722", "gst-launch-1.0", gstreamer(16000, "audio/x-raw,format=S16LE,rate=16000,channels=1", "avenc_g722 ! rtpg722pay"), 9, 1, 0.6},
        PeerCase{"l16_stereo_44k", "gst-launch-1.0", gstreamer(44100, "audio/x-raw,format=S16BE,rate=44100,channels=2", "rtpL16pay pt=10"), 10, 2, 0.3},
        PeerCase{"l16_mono_44k", "gst-launch-1.0", gstreamer(44100, "audio/x-raw,format=S16BE,rate=44100,channels=1", "rtpL16pay pt=11"), 10, 1, 0.3},
        PeerCase{"mp2_44k_padded", "gst-launch-1.0", gstreamer(44100, "audio/x-raw,rate=44100,channels=2", "avenc_mp2 bitrate=128000 ! mpegaudioparse ! rtpmpapay"), 0, 2, 0.5},
        PeerCase{"mpegts_mp2", "gst-launch-1.0", gstreamer(48000, "audio/x-raw,rate=48000,channels=2", "avenc_mp2 bitrate=192000 ! mpegaudioparse ! mpegtsmux ! rtpmp2tpay"), 0, 2, 0.5}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });
