// The start-up record of an engine for the tests of the capture and
// play-out entries: L16 over RTP at 48 kHz, datagrams going nowhere.
#pragma once

#include <cstdint>

#include "CodecId.h"
#include "initlive.h"
#include "StationProtocol.h"

namespace entrytest {

inline bool DropDatagram(uint8_t*, int) { return true; }

inline initlive EntryRecord(int deviceChannels, int streamChannels, int outputChannels = 2, int fixedJitterMs = 100) {
    initlive r{};
    r.codec = CODEC_L16;
    r.protocol = PROTOCOL_RTP;
    r.channels = streamChannels;
    r.networkRate = 48000;
    r.bitrate = 768000 * streamChannels;
    r.inputRate = 48000;
    r.outputRate = 48000;
    r.inputDeviceChannels = deviceChannels;
    r.outputDeviceChannels = outputChannels;
    r.jitterBuffer = fixedJitterMs;
    r.decodeAheadMs = 20;
    r.sendCallback = DropDatagram;
    r.password = "entries";
    return r;
}

}  // namespace entrytest
