#include "StreamFormats.h"

#include <sstream>

#include "PeerProcess.h"

namespace benchpeer {

namespace {

constexpr double kMicrosPerSecond = 1e6;
constexpr double kKilobytesPerMegabyte = 1024.0;
constexpr int kFewestDecodedAhead = 3;  // the receive path's bounds, whatever the lead
constexpr int kMostDecodedAhead = 64;

// A 256-frame L16 packet (5.33 ms), as our send path makes it.
const StreamFormat kL16{"l16", "L16", 1536000, "audioconvert ! audio/x-raw,format=S16BE ! rtpL16pay max-ptime=5333334",
                        "application/x-rtp,media=audio,clock-rate=48000,encoding-name=L16,channels=2,payload=96",
                        "rtpL16depay", 256, 0};
// Variable bitrate, 20 ms frames, as our Opus Audio stream; the codec's
// delay is the encoder's look-ahead at 48 kHz (6.5 ms).
const StreamFormat kOpus{"opus", "Opus Audio", 128000,
                         "audioconvert ! opusenc bitrate=128000 bitrate-type=vbr frame-size=20 ! rtpopuspay",
                         "application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=96",
                         "rtpopusdepay ! opusdec", 960, 312};
// twolame with psychoacoustic model 1, the model our Layer II encoder uses;
// one 1152-frame frame per packet, and the delay of the analysis and
// synthesis filter banks (481 frames).
const StreamFormat kMp2{"mp2", "MP2", 256000, "audioconvert ! twolamemp2enc bitrate=256 psymodel=1 ! rtpmpapay",
                        "application/x-rtp,media=audio,clock-rate=90000,encoding-name=MPA,payload=14",
                        "rtpmpadepay ! mpegaudioparse ! mpg123audiodec", 1152, 481};

// gst-launch-1.0 takes the pipeline as words.
void appendWords(std::vector<std::string>& out, const std::string& text) {
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
}

// The elements of a pacing, ready to go before the next one.
std::string gstPacing(Pacing pacing) {
    if (pacing == Pacing::AsItComes) return {};
    return "audiobuffersplit output-buffer-duration=" + std::to_string(kDevicePeriodFrames) + "/" +
           std::to_string(kRate) + " ! clocksync ! ";
}

}  // namespace

const StreamFormat& L16Format() { return kL16; }
const StreamFormat& OpusFormat() { return kOpus; }
const StreamFormat& Mp2Format() { return kMp2; }

std::string DriverPath() { return VEXA_ENGINE_DRIVER; }

std::string ReceiveOnlyStation(const StreamFormat& format) { return std::string(format.name) + "-receive"; }

std::string WriteStation(const std::string& dir, const StreamFormat& format) {
    const std::string path = dir + "/" + format.name + ".csv";
    vexatest::writeFile(path, std::string("profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n") + format.name +
                                  ",127.0.0.1:9,rtp," + format.codec + ",stereo," + std::to_string(kRate) + "," +
                                  std::to_string(format.bitrate) + "\n" + ReceiveOnlyStation(format) +
                                  ",127.0.0.1:9,rtp,No encoding,stereo," + std::to_string(kRate) + ",0\n");
    return path;
}

std::vector<std::string> GstSender(const StreamFormat& format, const std::string& inputWav, int port, Pacing pacing) {
    std::vector<std::string> argv{"gst-launch-1.0", "-q", "filesrc", "location=" + inputWav, "!", "wavparse", "!"};
    appendWords(argv, gstPacing(pacing) + format.gstEncode);
    appendWords(argv, "! udpsink host=127.0.0.1 port=" + std::to_string(port));
    return argv;
}

std::vector<std::string> GstReceiver(const StreamFormat& format, int port, int jitterMs, const std::string& outputWav,
                                     Pacing pacing) {
    std::vector<std::string> argv{"gst-launch-1.0", "-q", "-e", "udpsrc", "port=" + std::to_string(port),
                                  std::string("caps=") + format.gstRtpCaps, "!", "rtpjitterbuffer",
                                  "latency=" + std::to_string(jitterMs), "!"};
    appendWords(argv, std::string(format.gstDecode) + " ! " + gstPacing(pacing));
    // 32-bit samples, as our driver writes what its play-out returns.
    appendWords(argv, "audioconvert ! audio/x-raw,format=S32LE ! wavenc ! filesink location=" + outputWav);
    return argv;
}

int DecodeAheadPackets(int packetFrames) {
    const int n = kRate * kDecodeAheadLeadMs / (packetFrames * 1000);
    if (n < kFewestDecodedAhead + 1) return kFewestDecodedAhead;
    return n > kMostDecodedAhead ? kMostDecodedAhead : n;
}

double DecodeAheadMs(int packetFrames) { return 1000.0 * DecodeAheadPackets(packetFrames) * packetFrames / kRate; }

int LatencyPackets(int packetFrames, int jitterMs) { return jitterMs * kRate / (packetFrames * 1000); }

double CpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / kMicrosPerSecond + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / kMicrosPerSecond;
}

double PeakMegabytes(const rusage& usage) { return usage.ru_maxrss / kKilobytesPerMegabyte; }

}  // namespace benchpeer
