// The engine's start-up and parameter record. Its owner (the controller)
// zero-fills it, sets its defaults and hands it to livelib::Init by pointer;
// the engine reads and writes it in place for its whole life. Text fields
// point into storage the owner keeps valid while the engine runs.
#pragma once

#include <cstdint>

struct StationProfile;

enum : int {
    SIPCALL_STREAMS = 7,
    SIPCALL_ADDRESS_TEXT = 64,
    CODEC_CONFIG_TEXT = 1024,
};

// One media stream of a SIP call: RTP port (0 ends the list) and address.
struct sipstream {
    int32_t port;
    char address[SIPCALL_ADDRESS_TEXT];
};

// What one side of a SIP call does with its media, from its own view, as
// the direction attribute of its SDP says.
enum SdpDirection : int32_t {
    SDP_SENDRECV = 0,
    SDP_SENDONLY = 1,  // only sends
    SDP_RECVONLY = 2,  // only receives
    SDP_INACTIVE = 3,  // neither
};
inline bool SdpDirectionSends(int direction) { return direction == SDP_SENDRECV || direction == SDP_SENDONLY; }
inline bool SdpDirectionReceives(int direction) { return direction == SDP_SENDRECV || direction == SDP_RECVONLY; }

// The media streams of one side of a SIP call, in SDP order. In the `call`
// field of initlive a first port of -1 means that no SIP call is set up.
struct sipcall {
    sipstream stream[SIPCALL_STREAMS];
    // What the peer does with the media (SdpDirection) by the offer of its
    // last re-INVITE: an offer that gives no address to send to (0.0.0.0)
    // counts as one that does not receive, one that removes its audio
    // (port 0) as one that neither sends nor receives. A new call starts
    // with SDP_SENDRECV.
    int32_t peerDirection;
    // The peer's side of a call only: the numeric address of the host its
    // SIP messages for this call come from (empty when unknown). Its RTP
    // from another port is trusted next to the place the SDP names.
    char signalHost[SIPCALL_ADDRESS_TEXT];
};

// The block the capture and play-out entries hand back for recording.
struct RecordBlock {
    int32_t* data;
    int32_t channels;
    int32_t frames;
};

// Hands one datagram of the send path to the network; true when it went
// out (to at least one destination). One that did not (no call on air, a
// peer that holds the call) takes no RTP sequence number.
typedef bool (*SendCallback)(uint8_t* datagram, int length);

// Bits of initlive::receiverStatus.
enum : int32_t {
    RECEIVER_NEW_STREAM = 1,
    RECEIVER_FOREIGN_PEER = 2,
    RECEIVER_REGISTERED_IPV6 = 4,
};

// Values of initlive::receiveStatus.
enum : int32_t {
    RECEIVE_FLOWING = 0,
    RECEIVE_RESET = 1,
    RECEIVE_DECODE_GAP = 2,
    RECEIVE_BUFFERING = 3,
    RECEIVE_NO_AUDIO = 4,
    RECEIVE_LONG_GAP = 6,
};

// The return codec of no call: the peer's stream comes back in the send
// codec.
constexpr int32_t kNoReturnCodec = -1;

struct initlive {
    StationProfile* station;
    int32_t codec;
    int32_t bitrate;
    int32_t protocol;
    const char* server;
    const char* stunServer;
    const char* user;
    const char* password;
    sipcall localCall;
    const char* mount;
    const char* description;
    const char* streamTitle;
    uint8_t compMode;
    uint8_t compCodec;
    int32_t compBitrate;
    int32_t networkRate;
    int32_t channels;
    int32_t jitterBuffer;  // low 16 bits fixed ms, high 16 bits dynamic ms
    uint8_t qos;
    uint8_t frames;
    int32_t localPort2;
    const char* extraMediaText;
    const char* sdpAttributes;
    const char* displayName;
    int32_t ptime;
    int32_t opusCbr;
    int32_t inputRate;
    int32_t outputRate;
    int32_t monoInputMode;
    int32_t auxMode;
    int32_t auxChannels;
    int32_t inputDeviceChannels;
    int32_t outputDeviceChannels;
    int32_t decodeAheadMs;
    SendCallback sendCallback;
    int32_t pack;
    const char* userAgent;
    char* sipServer;  // emptied in place when the station brings its own user
    int32_t identityCount;
    const char* const* identityList;
    int32_t sdpJitterLines;
    int16_t levelTc1Ms;
    int16_t levelTc2Ms;
    const char* localIPv4;
    const char* localIPv6;
    char* codecConfigText;  // points into the engine, CODEC_CONFIG_TEXT bytes
    const char* streamKeyA;
    const char* streamKeyB;
    const char* deviceName;
    uint8_t remoteFlags[8];
    const char* webcode;
    int32_t receiverStatus;
    int32_t blockFrames;
    int32_t returnRate;
    int32_t returnCodec;  // kNoReturnCodec until a call named what comes back
    int32_t returnBitrate;
    int32_t returnChannels;
    int32_t expectedSsrc;
    int32_t receiveStatus;
    sipcall call;
    int32_t remoteVideoPort;
    int32_t receivedKbps;
    uint8_t receivedRemoteFlags[8];
};
