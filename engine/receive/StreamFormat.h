// Identification of a received stream from what its first packet shows:
// a static RTP payload type, the system's own one-byte payload header of
// payload type 22, or the frame header at the start of the payload (MPEG
// audio, ADTS AAC, LOAS AAC). Also the lengths of those frames, which the
// decoders and the transport-stream reader step through.
#pragma once

#include <cstdint>

#include "RtpPayloadFormat.h"

struct StreamFormat {
    int32_t codec = -1;        // CodecId, -1 = not identified
    int32_t channels = 1;
    int32_t rate = 48000;      // Hz
    int32_t bitrateKbps = 0;
    int32_t sampleBits = 16;
    bool adtsCrc = false;
    // MPEG audio: bitrate in bit/s, bitrate index - 1, and the frame length
    // without a padding slot.
    int32_t mpegBitrate = 0;
    int32_t mpegBitrateIndex = 0;
    int32_t mpegFrameBytes = 0;
};

// Payload types 0, 8, 9, 10 and 11; false for others.
bool IdentifyStaticPayloadType(int payloadType, StreamFormat& f);
// The one-byte header of payload type 22 (format, rate code, channel code).
bool IdentifyOwnPayloadHeader(uint8_t header, StreamFormat& f);
// The frame header in the first four payload bytes; false when it is none
// that is taken (f then holds codec -1).
bool IdentifyFrameHeader(const uint8_t* payload, int length, StreamFormat& f);

enum AudioFrameKind : int { AUDIO_FRAME_NONE = 0, AUDIO_FRAME_MPEG, AUDIO_FRAME_ADTS, AUDIO_FRAME_LOAS };

enum : int {
    AUDIO_FRAME_HEADER_BYTES = 7,  // enough to read any of the three lengths
    ADTS_MIN_FRAME_BYTES = 7,
    LOAS_HEADER_BYTES = 3,
};

// The kind of frame that starts at p (available bytes from p on).
AudioFrameKind AudioFrameKindAt(const uint8_t* p, int available);
// Its whole length in bytes (each frame's own, with any padding slot); 0
// when more bytes are needed to tell, -1 when no frame starts at p.
int AudioFrameLengthAt(const uint8_t* p, int available);
