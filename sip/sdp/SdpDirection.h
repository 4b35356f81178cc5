// Media directions in SDP (RFC 3264): the direction attributes, what the
// offer of a re-INVITE says the peer does with its audio (hold by sendonly
// or inactive, the older hold by the address 0.0.0.0 or ::, audio removed
// by port 0), and the answer to it written from the agent's last SDP, changed
// only in what the answer must say: the direction that mirrors the offer's,
// port 0 for removed audio and no format the offer lacks. Plain functions
// on texts and libosip2's SDP records; no state.
#pragma once

#include <string>
#include <vector>

#include "initlive.h"

struct sdp_message;
struct sdp_media;

// The direction a direction attribute ("sendrecv", "sendonly", "recvonly",
// "inactive", in any case) names; false for any other attribute.
bool SdpDirectionOf(const char* field, int* direction);

// The audio of an offer as the offerer describes it.
struct OfferedAudio {
    int direction = SDP_SENDRECV;  // its attribute: media level, else session level, else sendrecv
    bool removed = false;          // port 0: the stream is taken away
    bool noAddress = false;        // connection address 0.0.0.0 or ::: nothing may be sent to it
};

// Reads the offer's audio description (its connection address given
// apart, as the media or session c= line has it).
OfferedAudio ReadOfferedAudio(const sdp_message* sdp, const sdp_media* audio, const char* connectionAddress);

// What the offerer does with the audio, all told: an address of 0.0.0.0
// or :: takes away its receiving, removed audio leaves it inactive.
int SdpPeerDirection(const OfferedAudio& audio);

// The direction of the answer that mirrors the peer's: it only sends, so
// the answer only receives, and so on.
int SdpMirroredDirection(int peerDirection);

// The agent's SDP body as the answer to an offer: in each audio
// description the direction it had, kept to what `allowed` permits (a line
// is written where one was, or added at the end of a description whose
// direction changes), and with `audioRemoved` port 0 on each audio media
// line. With the payload types the offer's audio names (`offered`, when
// given), each audio description keeps only the formats of its own that
// the offer has too, with their rtpmap and fmtp lines (an answer names no
// format the offerer lacks); one that would keep none stays as it is.
// Everything else stays as it is, line for line.
std::string SdpAnswerBody(const std::string& body, int allowed, bool audioRemoved,
                          const std::vector<int>* offered = nullptr);

// The payload types an audio description names on its media line.
std::vector<int> SdpMediaFormats(const sdp_media* audio);

// The payload types the writer of an SDP body is ready to receive: those
// of its audio descriptions that receive (by their own direction, else the
// session's, else sendrecv) and keep their port, in the body's order.
std::vector<int> SdpReceivedFormats(const std::string& body);
// The same for the audio descriptions that send.
std::vector<int> SdpSentFormats(const std::string& body);

// The version in the origin line of an SDP body (0 when there is none),
// and the body with that version replaced.
unsigned long SdpOriginVersion(const std::string& body);
std::string SdpWithOriginVersion(const std::string& body, unsigned long version);
// The body with the origin line of `from` in place of its own (a new SDP
// of a session that goes on keeps the session's origin); as it is when
// either has none.
std::string SdpWithOriginOf(const std::string& body, const std::string& from);
