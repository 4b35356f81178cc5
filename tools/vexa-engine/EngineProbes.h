// What the driver reads of a running engine, from code that cannot include
// the engine's inner headers next to Qt's keywords. Plain functions.
#pragma once

class livelib;
class ZEZOZ;

// The codec and channels of the stream being received; false while none
// has been recognised (or no receive path runs).
bool ReceivedFormat(livelib& engine, int* codec, int* channels);

// The engine's SIP agent; null for a station that is not a SIP station.
ZEZOZ* SipAgentOf(livelib& engine);

// Capture blocks the encoder worker dropped, and those it still holds.
int EncoderDroppedBlocks(livelib& engine);
int EncoderWaitingBlocks(livelib& engine);

// The HTTP status with which a streaming server answered the last source
// login (401 a wrong user or password, 403 a mount in use); 0 when none
// was read or the station does not stream to a server.
int StreamLoginStatus(livelib& engine);

// What the receive path reports of the stream it takes, read-only.
struct ReceiveProbe {
    int codec = -1;
    int rate = 0;
    int channels = 0;
    int lostPackets = 0;
    int seqErrors = 0;
    int latencyMs = 0;
    int latencyPackets = 0;
    int packetRate = 0;
    int duplicates = 0;
};
// False (and `probe` untouched) while no receive path runs.
bool ReadReceiveProbe(livelib& engine, ReceiveProbe* probe);

// How full the receive path is: the packets it holds and its latency target
// in packets; false while no receive path runs or it is still filling to
// its latency (prebuffering).
bool ReceiveBacklog(livelib& engine, int* held, int* target);
