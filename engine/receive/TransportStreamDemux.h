// Reads the audio of an MPEG-2 transport stream carried in RTP (payload
// type 33): the first PID whose packets start an audio PES (stream id 0xC0
// to 0xDF) is followed, its PES payload is collected and handed on in whole
// audio frames (MPEG audio, ADTS or LOAS), so that a frame split over
// several datagrams reaches the decoder in one piece. Table sections are
// not needed: a stream without PAT and PMT is read the same way.
#pragma once

#include <cstdint>

enum : int {
    TS_PACKET_BYTES = 188,
    TS_ES_BYTES = 16384,   // collected elementary-stream bytes at most
};

class TransportStreamDemux {
public:
    // Forgets the PID, the continuity and any partial frame.
    void Reset();
    // A datagram went missing: the partial frame is dropped.
    void Discontinuity();
    // Reads the transport packets of one payload and writes the audio
    // frames now complete to out (room bytes), in order; returns their byte
    // count. A frame that does not fit stays for the next call.
    int Feed(const uint8_t* ts, int length, uint8_t* out, int room);

private:
    void readPacket(const uint8_t* p);
    void takeEs(const uint8_t* data, int length);
    int emitFrames(uint8_t* out, int room);

    int32_t pid = -1;
    int32_t continuity = -1;
    int32_t pesRemaining = -1;  // bytes of the current PES payload left; -1 unbounded
    bool inPes = false;
    int32_t esFill = 0;
    uint8_t es[TS_ES_BYTES] = {};
};
