// The engine's datagrams for the station kinds whose stream the engine
// driver does not send to a plain UDP peer (the SIP kinds go where their
// call negotiates, the web kinds through their own transport): one engine
// set up as the controller sets it up, a second of a tone through its
// capture entry, the datagrams collected from the send callback. Payload
// type, sequence, timestamp steps, marker, SSRC, the statistics extension
// of the SIP kinds, AAC's AU headers on SIP and the stop packet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CodecId.h"
#include "Crc32.h"
#include "EngineToneSender.h"
#include "StationProtocol.h"

using sendtest::Datagram;
using sendtest::ParseRtp;
using sendtest::RtpView;

namespace {

const char* kPassword = "secret";

std::vector<Datagram> sendTone(int protocol, int codec, int channels, int bitrate) {
    sendtest::ToneSend send;
    send.protocol = protocol;
    send.codec = codec;
    send.channels = channels;
    send.bitrate = bitrate;
    return sendtest::SendToneThroughEngine(send);
}

uint32_t passwordSsrc() { return crc(reinterpret_cast<const uint8_t*>(kPassword), 6); }

}  // namespace

// L16 over SIP and a web kind: the codec's own payload type, one packet per
// block, the marker on the second; the SIP stream carries the statistics
// extension on every eighth packet; neither takes its SSRC from the
// password nor ends with the RTP stop packet.
TEST(SendPathKinds, DatagramsOfSipAndWebKinds) {
    const struct {
        const char* name;
        int protocol;
        int payloadType;
        uint32_t step;
        int headerByte;  // the first payload byte (-1: not checked)
    } cases[] = {
        {"sip", PROTOCOL_SIP, 97, 256, -1},
        {"webclient", PROTOCOL_WEB_CLIENT, 22, 256, 0xC9},
        {"webtcp", PROTOCOL_WEB_TCP, 22, 256, 0xC9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Datagram> sent = sendTone(c.protocol, CODEC_L16, 2, 1536000);
        ASSERT_GE(sent.size(), 150u);
        const uint32_t ssrc = ParseRtp(sent[0]).ssrcAsStored;
        EXPECT_NE(ssrc, passwordSsrc());
        for (size_t i = 0; i < sent.size(); ++i) {
            const Datagram& d = sent[i];
            const RtpView v = ParseRtp(d);
            ASSERT_TRUE(v.valid) << i;
            // No stop packet: every datagram carries audio.
            ASSERT_GT(d.size(), static_cast<size_t>(v.payloadOffset)) << i;
            EXPECT_EQ(v.payloadType, c.payloadType) << i;
            EXPECT_EQ(v.seq, static_cast<int>(i & 0xFFFF)) << i;
            EXPECT_EQ(v.timestamp, static_cast<uint32_t>(i) * c.step) << i;
            EXPECT_EQ(v.marker, i == 1) << i;
            EXPECT_EQ(v.extension, c.protocol == PROTOCOL_SIP && i % 8 == 0) << i;
            EXPECT_EQ(v.ssrcAsStored, ssrc) << i;
            if (c.headerByte >= 0) {
                EXPECT_EQ(d[12], c.headerByte) << i;
            }
        }
    }
}

// AAC on every SIP kind: every packet carries the marker and, after the
// MPEG audio header of the codec's own payload type, an AU-header section
// whose one AU size is the rest of the packet; no stop packet.
TEST(SendPathKinds, AacOnEverySipKindCarriesAuHeaders) {
    const struct {
        const char* name;
        int protocol;
        int codec;
        int bitrate;
        uint32_t step;
    } cases[] = {
        {"aac-lc sip", PROTOCOL_SIP, CODEC_AAC_LC, 128000, 1920},
        {"aac-ld sc-sip", PROTOCOL_SC_SIP, CODEC_AAC_LD, 128000, 900},
        {"aac-eldv2 avsip", PROTOCOL_AV_SIP, CODEC_AAC_ELDV2, 64000, 960},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Datagram> sent = sendTone(c.protocol, c.codec, 2, c.bitrate);
        ASSERT_GE(sent.size(), 10u);
        for (size_t i = 0; i < sent.size(); ++i) {
            const Datagram& d = sent[i];
            const RtpView v = ParseRtp(d);
            ASSERT_TRUE(v.valid) << i;
            EXPECT_EQ(v.payloadType, 14) << i;
            EXPECT_TRUE(v.marker) << i;
            EXPECT_EQ(v.seq, static_cast<int>(i)) << i;
            EXPECT_EQ(v.timestamp, static_cast<uint32_t>(i) * c.step) << i;
            EXPECT_EQ(v.extension, i % 8 == 0) << i;
            const size_t au = static_cast<size_t>(v.payloadOffset) + 4;
            ASSERT_GT(d.size(), au + 4) << i;
            EXPECT_EQ(std::memcmp(d.data() + v.payloadOffset, "\0\0\0\0", 4), 0) << i;
            EXPECT_EQ(d[au], 0x00) << i;
            EXPECT_EQ(d[au + 1], 0x10) << i;
            EXPECT_EQ(static_cast<size_t>(((d[au + 2] << 8) | d[au + 3]) >> 3), d.size() - au - 4) << i;
        }
    }
}

// The SRT kinds carry their stream themselves: nothing leaves through the
// send callback, not even a stop packet.
TEST(SendPathKinds, ExternalTransportsUseNoSendCallback) {
    for (const int protocol : {PROTOCOL_SRT_TX, PROTOCOL_SRT_RX}) {
        SCOPED_TRACE(protocol);
        EXPECT_TRUE(sendTone(protocol, CODEC_L16, 2, 1536000).empty());
    }
}
