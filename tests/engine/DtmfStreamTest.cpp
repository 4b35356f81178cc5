// DTMF keys sent by tools/vexa-engine in a plain L16 stream, taken off the
// wire and decoded by multimon-ng: every key in order, each lasting the
// stated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "DatagramCapture.h"
#include "EngineDriverPeer.h"
#include "PeerProcess.h"

using drivertest::Datagram;
using drivertest::RunDriver;
using drivertest::UdpCollector;

namespace {

constexpr int kRate = 48000;
constexpr int kL16PayloadType = 97;  // L16/48000/2 as the SIP transports send it

// The left channel of the stream, in timestamp order.
std::vector<int16_t> leftChannel(std::vector<Datagram> datagrams) {
    std::vector<std::pair<uint32_t, Datagram>> byTime;
    for (Datagram& d : datagrams) {
        sendtest::RtpView v = sendtest::ParseRtp(d);
        if (v.valid && v.payloadType == kL16PayloadType) byTime.emplace_back(v.timestamp, std::move(d));
    }
    if (byTime.empty()) return {};
    const uint32_t first = byTime.front().first;
    std::stable_sort(byTime.begin(), byTime.end(),
                     [first](const auto& a, const auto& b) { return a.first - first < b.first - first; });
    std::vector<int16_t> left;
    for (const auto& [ts, d] : byTime) {
        const int offset = sendtest::ParseRtp(d).payloadOffset;
        for (size_t i = offset; i + 3 < d.size(); i += 4)
            left.push_back(static_cast<int16_t>((d[i] << 8) | d[i + 1]));
    }
    return left;
}

// Runs of non-zero samples separated by at least `gap` zero samples: (first, last).
std::vector<std::pair<int, int>> bursts(const std::vector<int16_t>& s, int gap) {
    std::vector<std::pair<int, int>> out;
    int lastLoud = -gap - 1;
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
        if (s[i] == 0) continue;
        if (i - lastLoud > gap) out.emplace_back(i, i);
        out.back().second = i;
        lastLoud = i;
    }
    return out;
}

}  // namespace

TEST(DtmfStream, KeysDecodeInOrderWithTheirDuration) {
    ASSERT_TRUE(vexatest::haveProgram("multimon-ng")) << "multimon-ng is a test peer";
    ASSERT_TRUE(vexatest::haveProgram("sox")) << "sox is a test peer";
    const std::string dir = vexatest::makeTempDir("vexa-dtmf");
    vexatest::writeFile(dir + "/s.csv",
                        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                        "tones,127.0.0.1:9,sip,L16,stereo,48000,1536000\n");
    UdpCollector collector;
    std::string out;
    ASSERT_EQ(RunDriver({"--stations", dir + "/s.csv", "--station", "tones", "--seconds", "3.5", "--fast", "--dtmf",
                         "123456789*0#,100,0.5", "--send-to", "127.0.0.1:" + std::to_string(collector.port())},
                        &out),
              0)
        << out;
    collector.WaitQuiet(300, 5000);
    std::vector<int16_t> left = leftChannel(collector.Take());
    ASSERT_GE(left.size(), static_cast<size_t>(3 * kRate));

    // Twelve tones of 100 ms (4800 frames), 100 ms apart, from 0.5 s on.
    std::vector<std::pair<int, int>> tones = bursts(left, kRate / 100);
    ASSERT_EQ(tones.size(), 12u);
    for (size_t k = 0; k < tones.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(tones[k].second - tones[k].first + 1, 4800, 4);
        EXPECT_NEAR(tones[k].first, kRate / 2 + static_cast<int>(k) * 9600, 256 + 4);
    }

    // multimon-ng takes 22050 Hz mono.
    {
        std::ofstream raw(dir + "/left.raw", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(left.data()), static_cast<std::streamsize>(left.size() * 2));
    }
    ASSERT_EQ(vexatest::runCommand("sox -t raw -r 48000 -e signed -b 16 -c 1 -L '" + dir +
                                   "/left.raw' -t raw -r 22050 -e signed -b 16 -c 1 -L '" + dir + "/left22.raw'"),
              0);
    std::string decoded;
    ASSERT_EQ(vexatest::runCommand("multimon-ng -q -t raw -a DTMF '" + dir + "/left22.raw' 2>/dev/null", &decoded), 0);
    std::string keys;
    const std::string tag = "DTMF: ";
    for (size_t at = decoded.find(tag); at != std::string::npos; at = decoded.find(tag, at + 1))
        keys += decoded[at + tag.size()];
    EXPECT_EQ(keys, "123456789*0#") << decoded;
    vexatest::runCommand("rm -rf '" + dir + "'");
}
