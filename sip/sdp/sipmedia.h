// One RTP payload format as an SDP describes it: what the agent wrote into
// its own SDP, what a peer offered, or the payload chosen from a peer's SDP.
#pragma once

#include <cstdint>

enum : int {
    SIPMEDIA_TEXT = 32,            // the short texts hold at most 31 characters
    SIPMEDIA_CHANNEL_ORDER = 256,  // channel-order holds at most 255
    SIPMEDIA_NONE = -1,            // payload type: none yet; ends a payload list
};

struct sipmedia {
    int32_t payloadType;
    int32_t clockRate;      // Hz
    int32_t mediaChannels;
    char encodingName[SIPMEDIA_TEXT];
    char frameDuration[SIPMEDIA_TEXT];  // fmtp "constantDuration", samples per frame
    char configText[SIPMEDIA_TEXT];     // fmtp "config", hexadecimal AudioSpecificConfig
    char bitrateText[SIPMEDIA_TEXT];    // fmtp "bitrate" or "maxaveragebitrate", bit/s
    char modeText[SIPMEDIA_TEXT];       // fmtp "mode"
    char channelOrder[SIPMEDIA_CHANNEL_ORDER];
};

// A description that names no payload yet.
inline sipmedia NoSipMedia() {
    sipmedia m{};
    m.payloadType = SIPMEDIA_NONE;
    return m;
}
