// The engine's SIP user agent for the SIP protocols 34, 39 and 44. Built by
// the engine body from its start-up record, it derives the SIP identity
// texts (From, registrar, route, destination) from the record, sets up and
// starts the SIP context, detects NAT with STUN, writes the SDP offers and
// answers, reads the peer's SDP and negotiates the codec.
//
// Plain data and functions on the GUI thread. Every SIP request or answer
// built or sent goes under eXosip_lock; construction, setOption and Init
// take no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "HeldEvents.h"
#include "LibOption.h"
#include "NatProbe.h"
#include "ReceivedFormats.h"
#include "SIPMessage.h"
#include "SipTextSizes.h"
#include "initlive.h"
#include "presence.h"
#include "sipmedia.h"
#include "subscriptions.h"

class SendPathHold;
struct eXosip_t;
struct eXosip_event;
struct osip_message;
struct sdp_message;
struct sdp_media;
class messages;
class SdpText;
struct OfferedAudio;

enum : int {
    OFFERED_MEDIA_ENTRIES = 10,  // nine payloads and the end mark
    JITTER_PROFILES = 32,
    SIP_DEFAULT_PORT = 5060,
    SIP_PORT_SEARCH = 100,  // ports from SIP_DEFAULT_PORT on tried for a station without an account
    SIP_DEFAULT_RTP_PORT = 5004,
    SIP_FAMILY_IPV4 = 2,   // address-family numbers as the agent keeps them
    SIP_FAMILY_IPV6 = 30,
    SIP_PROTO_UDP = 17,
    SIP_PROTO_TCP = 6,
    SIP_REGISTER_EXPIRES = 600,    // seconds
    SIP_SUBSCRIBE_EXPIRES = 300,   // seconds
    SIP_CODEC_MODE_OWN_FORMAT = 0, // the station's own format, whatever the caller offers
    SIP_CODEC_MODE_ONE_LINE = 1,   // one two-way media line
    SIP_CODEC_MODE_FOLLOW = 2,     // one two-way line, the caller's codec adopted
    SIP_REGISTER_BUILD_FAILED = -11,
};

// Registration states.
enum : int32_t {
    SIP_NOT_REGISTERED = 0,
    SIP_REGISTER_SENT = 1,
    SIP_REGISTERED = 2,
};

// Local results of one poll (the low half of the poll word); every other
// result is the eXosip2 event type.
enum SipPollResult : int {
    SIP_POLL_NO_EVENT = -1,
    SIP_POLL_OTHER_RELEASED = -2,         // call released for another dialog
    SIP_POLL_OTHER_CLOSED = -3,           // call closed for another dialog
    SIP_POLL_OTHER_ACK = -4,              // ACK for another dialog
    SIP_POLL_ANSWER_UNUSABLE = -5,        // the answer to our INVITE has no usable payload
    SIP_POLL_OFFER_UNUSABLE = -7,         // incoming two-way offer without usable payload (606)
    SIP_POLL_OFFER_RECVONLY_UNUSABLE = -8,
    SIP_POLL_OFFER_SENDONLY_UNUSABLE = -9,
    SIP_POLL_BUSY = -10,                  // incoming INVITE refused with 486
    SIP_POLL_REINVITE_REFUSED = -11,      // re-INVITE (or UPDATE offer) refused with 603
    SIP_POLL_OTHER_CANCELLED = -12,       // CANCEL of another caller's INVITE
    SIP_POLL_REINVITE_NOT_FOLLOWED = -13, // re-INVITE or UPDATE refused with 488: the call cannot follow its offer
};

// One SIP account: account 0 is the station's own, the others the extra
// identities ("name,server,display name,user,password").
struct sipaccount {
    int32_t registrationId;
    osip_message* registerMessage;  // the last REGISTER; null = not registered
    char fromUri[SIP_LONG_TEXT];
    char registrarUri[SIP_LONG_TEXT];
    char route[SIP_LONG_TEXT];      // empty = no Route header
    char authUser[SIP_LONG_TEXT];
    char accountUser[SIP_SHORT_TEXT];
    char accountDomain[SIP_SHORT_TEXT];
    char accountPassword[SIP_SHORT_TEXT];
    char* identityCopy;             // owned copy of the identity text, split in place
    char* identityUser;             // parts of identityCopy; null when missing
    char* identityPassword;
    char* identityServer;           // never changed after construction
    // The server part split into host (no brackets) and port (0 = none);
    // filled by every Init.
    char identityHost[SIP_SHORT_TEXT];
    int32_t identityPort;
};

enum JitterProfileKind : int32_t {
    JITTER_PROFILE_UNSET = -1,
    JITTER_PROFILE_FIXED = 0,
    JITTER_PROFILE_AUTO = 1,
};

// A jitter-buffer profile from a peer's "jbdef" attribute; values in ms,
// -1 when absent.
struct JitterProfile {
    int32_t profileKind;
    int32_t firstValue;
    int32_t secondValue;
};

// Which SDP of the peer is read.
enum PeerSdpKind : int {
    PEER_SDP_OFFER = 0,   // the SDP of an incoming INVITE
    PEER_SDP_ANSWER = 1,  // the answer to the agent's INVITE
    PEER_SDP_REOFFER = 2, // an offer within the call: its formats only
};

class ZEZOZ {
public:
    explicit ZEZOZ(initlive* record);
    ~ZEZOZ();
    ZEZOZ(const ZEZOZ&) = delete;
    ZEZOZ& operator=(const ZEZOZ&) = delete;

    // Set-up.
    void setOption(int option, int value);
    void GetSipPort(char* text);
    int Init();
    // The port the agent listens on, and the address it is bound to in
    // address (size bytes); 0 while it does not listen.
    int ListeningAddress(char* address, size_t size);
    // Where a caller reaches the agent: the port it listens on, and in host
    // (size bytes) the address it is bound to, or its own address when it
    // listens on every address; 0 (and an empty host) while it does not listen.
    int CallableAddress(char* host, size_t size);
    int initCallUserData();
    void CheckIP();

    // NAT detection: maps the local address and RTP ports through STUN.
    void SetSrcPorts();

    // SDP writing. GetSDP writes the whole body into text (SIP_LONG_TEXT
    // bytes) and sets the return stream from it; 0, or -1 when the body did
    // not fit, which leaves text empty: such a body must not be sent.
    int GetSDP(char* text, bool offer);
    void GetAudioSDP(SdpText& text, int rate, int codec, int bitrate, int channels, const char* direction,
                     int port, sipmedia* media);
    int findsdpmedia(int payloadType) const;

    // Reading a peer's SDP. ReadPeerOffer takes everything an incoming
    // INVITE carries (payloads of its audio media line, the attributes of
    // its audio descriptions, the jitter profile) and returns the direction;
    // ReadPeerAnswer takes the payloads of the audio media line and the
    // rtpmap and fmtp attributes of the first description.
    void SetForeignPeer(const char* sessionName);
    int ReadPeerOffer(sdp_message* sdp, sdp_media* audio);
    void ReadPeerAnswer(sdp_message* sdp, sdp_media* audio);
    void ClearOfferedMedia();
    void TakeOfferedFormats(sdp_media* audio, int32_t channels);
    void ReadMediaAttributes(sdp_media* media, PeerSdpKind kind, int* direction);
    void ReadSdpAttribute(const char* field, const char* value, PeerSdpKind kind, int* direction);
    void ResetJitterProfiles();
    void ApplyJitterProfile();

    // Codec negotiation.
    int GetSuitableMedia();
    void FillNetInputWithCodec();
    void FillNetInputWithCodec(const sipmedia& media);
    void FillInitWithCodec();
    // The send fields from a payload (FillInitWithCodec: from remoteMedia).
    void FillInitWithCodec(const sipmedia& media);
    // After ReadPeerOffer: picks the payload; unless the peer only sends it
    // becomes remoteMedia and, when following the caller, the send format.
    // The index, or -1 when nothing is usable (the call is refused).
    int ChooseOfferedMedia(int direction);
    // After ReadPeerAnswer: the answered payload becomes remoteMedia, sets
    // the return stream and decides what is sent (FollowAnswer). The index,
    // or -1 when nothing is usable.
    int ChooseAnsweredMedia();
    // The send side after the peer's answer to the agent's offer: the send
    // codec goes on under the number the answer gave it; another payload of
    // the offer that the answer chose instead (a G.722 offer of 9 8 0
    // answered with 8) becomes the send codec; a payload the offer never
    // named leaves the send codec as offered, under the offer's number.
    void FollowAnswer();
    // True when the agent's last SDP (its offer) names the payload type on
    // its audio media line.
    bool OfferedPayloadType(int payloadType) const;
    // What the call receives (receivedFormats): the formats of the agent's
    // own SDP body that it receives on, each with the description the
    // agent wrote for it (or what a static number implies); after the
    // peer's answer to the agent's offer, every usable format of that
    // answer that the offer named.
    void TakeReceivedFormats(const char* body);
    void TakeAnsweredFormats();

    // Registration.
    int Register();
    int intRegister();
    int UpdateRegister();
    int UnRegister();

    // Calls. TakeCall answers the pending incoming INVITE and returns the
    // negotiated call record, or a record whose first port is -1 when there
    // was no pending INVITE or the answer could not be sent; remoteAddressOut,
    // when given, receives remoteAddress.
    int Connect();
    int Invite();
    sipcall* TakeCall(const char** remoteAddressOut = nullptr);
    int SendCallAnswer200Ok();
    void CallDecline();
    void CallNotAcceptable();
    int sendReInvite();
    void CallOff();
    int ConnectOff();

    // Event polling: at most one event per call, never waiting. The word
    // holds the SIP status in its high half and the event or a local
    // SipPollResult in its low half; -1 while not initialised or without an
    // event. Each text buffer may be null; the size is its capacity.
    int GetStatus(char* nameText, size_t nameSize, char* eventText, size_t eventSize, char* userText,
                  size_t userSize);
    int TestEvent(int* status, int waitMs, char* eventText, size_t eventSize);
    eXosip_event* TestEventNoAction();

    // Presence.
    void SetSubscriptionNames(const char* const* names, int extra);
    int getPresence(presence** table);
    void setPresence(PresenceStatus status);
    void SendOutSubscriptionRequests();
    void addOutSubscriptionRequest(int index);
    void stopOutSubscription(presence& entry);
    void notify(presence& entry);
    void add_presence_body(osip_message* message, PresenceStatus status);
    void publish();

    // Text messages: sends one for the engine (target from the record,
    // else the peer of the call, else the destination). 1 when the MESSAGE
    // went out, 0 when it could not be sent.
    int SendSIPMesssage(const SIPMessage& message);

    // The engine record the agent reads and writes.
    initlive* engine = {};
    int32_t accountCount = {};
    sipaccount* accounts = {};
    const char* const* identityTexts = {};
    int32_t sipPort = {};
    // Local SIP port to listen on; 0 = a free one, or, without an account
    // (a station called directly), the SIP port or the next free one.
    int32_t listenPort = {};
    char userAgentText[SIP_SHORT_TEXT] = {};
    char serverHost[SIP_SHORT_TEXT] = {};
    char serverUser[SIP_SHORT_TEXT] = {};
    char stunServerText[SIP_STUN_TEXT] = {};
    char fromHeader[SIP_LONG_TEXT] = {};
    char destinationUri[SIP_LONG_TEXT] = {};
    char sdpText[SIP_LONG_TEXT] = {};
    char messageTarget[SIP_LONG_TEXT] = {};
    int32_t callId = {};
    int32_t dialogId = {};
    int32_t transactionId = {};
    // The INVITE that rang last: its caller's CANCEL ends the call even when
    // the take came too late for it (and so left no pending INVITE).
    int32_t ringingTransactionId = -1;
    bool callActive = {};
    char localAddress[SIP_ADDRESS_TEXT] = {};
    char configuredIPv4[SIP_ADDRESS_TEXT] = {};
    char configuredIPv6[SIP_ADDRESS_TEXT] = {};
    sipcall localStreams = {};
    bool initialised = {};
    int32_t registrationState = {};  // 0 not registered, 1 REGISTER sent, 2 registered
    char** watchNames = {};          // owned, null-terminated
    PresenceStatus ownPresence = {};
    int32_t subscribeExpires = {};
    int32_t addressFamily = {};      // SIP_FAMILY_IPV4 or SIP_FAMILY_IPV6
    int32_t dnsCache = {};
    int32_t acceptReinvite = {};
    bool followPeer = {};
    int32_t registerExpires = {};
    messages* messenger = {};        // owned; null when there was no destination
    subscriptions subs;
    eXosip_t* context = {};          // owned
    char remoteName[SIP_SHORT_TEXT] = {};
    char remoteUser[SIP_SHORT_TEXT] = {};
    SIPMessage lastMessage = {};
    int32_t secondLocalPort = {};
    int32_t ipProtocol = {};         // SIP_PROTO_UDP or SIP_PROTO_TCP
    int32_t secureTransport = {};
    int32_t preferIPv6 = {};
    int32_t codecMode = {};
    int32_t dscp = {};
    bool serverPortGiven = {};
    int32_t useNaptrSrv = {};
    int32_t sessionTimer = {};
    char quotedDisplayName[SIP_SHORT_TEXT] = {};
    char remoteAddress[SIP_SHORT_TEXT] = {};
    sipcall negotiatedCall = {};
    int32_t clearmodeOption = {};
    sipmedia remoteMedia = {};
    sipmedia localMedia = {};
    // The send codec as the agent's last SDP described it (its payload type
    // in that SDP), whatever further descriptions followed.
    sipmedia ownSendMedia = {};
    // What the call sends: the payload the agent's own answer named for
    // its send codec, or the one the peer's answer settled on; payload type
    // -1 until the call has one. The send path labels every packet with it.
    sipmedia sendMedia = NoSipMedia();
    // What the call receives: the formats its SDP exchange agreed on. The
    // receive path takes a datagram only of these, and decodes each by the
    // description of its own payload type.
    ReceivedFormats receivedFormats;
    // The engine's send path, held while an offer within the call changes
    // the send format (null: none, as for the agent on its own).
    SendPathHold* sendPath = nullptr;
    sipmedia offeredMedia[OFFERED_MEDIA_ENTRIES] = {};
    JitterProfile jitterProfiles[JITTER_PROFILES] = {};
    osip_message* invite = {};
    // The STUN operations SetSrcPorts uses.
    const NatProbe* natProbe = {};
    // What TakeCall hands back when no call could be taken: first port -1.
    sipcall noCall = {};
    // Events a hang-up's wait took that belong to the next polls.
    HeldEvents heldEvents;
    // The answers to re-INVITEs: the dialog and the sdpText they are
    // written from, the last one sent and its origin version.
    int32_t reanswerDialog = -1;
    std::string reanswerBase;
    std::string lastAnswer;
    unsigned long answerVersion = 0;

private:
    void splitIdentity(int index, const char* text);
    void takeSipServer();
    void takeAccountZero(const char* destination);
    void takeExtraAccount(sipaccount& account);
    void buildAccountZeroUris();
    void buildExtraAccountUris(sipaccount& account);
    void setContextOptions();
    int startListening();
    int listenOn(int port);
    bool mapThroughStun(const NatEndpoint& server, int sourcePort, int32_t* mappedPort);

    void appendAudioDescription(SdpText& text, int rate, int codec, int bitrate, int channels,
                                const char* direction, int port, sipmedia* media, const char* afterMediaLine);
    void appendSendCodec(SdpText& text, const char* direction, int port, int payloadType,
                         const std::string& afterMediaLine);
    void appendOfferMedia(SdpText& text, const std::string& bandwidths);
    void appendAnswerMedia(SdpText& text, const std::string& bandwidths);
    void appendStreams(SdpText& text, int count, bool group, int payloadType, const std::string& bandwidths);
    void appendJitterLines(SdpText& text);
    void readRtpmap(const char* value);
    void readFmtp(const char* value, PeerSdpKind kind);
    void readJitterDefinition(const char* value);

    // Registration and unregistration of the accounts; the caller holds
    // the lock.
    void refreshAccountZero();
    int unregisterAccounts();
    bool anyAccountRegistered() const;

    // One poll's event, by type; the result of TestEvent.
    int handleEvent(eXosip_event* event, int* status);
    int onRegistered(eXosip_event* event);
    int onIncomingInvite(eXosip_event* event, int* status);
    int refuseIncomingInvite(int* status);
    int onReinvite(eXosip_event* event);
    // The answer to a peer's offer inside the call, by re-INVITE or (with
    // update) by UPDATE: the status, the body and the poll's result.
    struct OfferAnswer {
        int code;
        std::string body;
        int result;
    };
    OfferAnswer judgeOffer(const osip_message* request, bool update);
    // The station answers in the caller's format: the offer's formats are
    // read (its audio description's), and the format the call takes from
    // it is chosen as for a first INVITE, the one on air first when the
    // offer names it (*onAir then true); its index in offeredMedia, or -1
    // when none is usable (offeredMedia then is as it was).
    int chooseReofferedMedia(sdp_media* audio, bool* onAir);
    // The index of the format on air (what the call sends) among the
    // offered ones (each completed as GetSuitableMedia completes it), -1
    // when the offer does not name it.
    int findOnAirMedia();
    // The call changes to the chosen format (or to its new number): the
    // send fields, what is sent and received, and the SDP the answers are
    // written from, as a first INVITE's answer in it would be, the
    // dialog's origin kept. False (and nothing changed) when that SDP
    // cannot be written.
    bool switchToOffered(const sipmedia& chosen);
    // A station in its own format answers with the formats of its own the
    // offer names too (all of them, when it names none): the call sends the
    // one on air while the answer (as SdpAnswerBody wrote it, directions
    // aside) names it, else the first it names.
    void sendNamedFormat(const std::string& answer);
    // Sends the answer (a 2xx with its body and the headers of every answer
    // the agent gives, or a refusal without body) to the transaction.
    int sendOfferAnswer(int tid, const OfferAnswer& answer);
    // The station answers in its own format, whatever a caller offers.
    bool answersInOwnFormat() const { return codecMode != SIP_CODEC_MODE_FOLLOW; }
    // The peer's address and port from a re-INVITE's offer (when the
    // call's socket can reach it), and what it does with the audio, into
    // the negotiated call.
    void takeReinviteOffer(const char* address, int32_t port, const OfferedAudio& audio);
    const char* ownMediaAddress() const;
    // The SDP the agent gave last for the call: sdpText, or the last
    // answer to a re-INVITE written from it.
    const std::string& lastSdp();
    // The answer to a re-INVITE from sdpText (SdpAnswerBody, naming only
    // formats of the offer's), with the origin version of the SDP it
    // follows, or the next when it differs.
    std::string reanswer(int allowed, bool audioRemoved, const std::vector<int>& offered);
    int onAnswered(eXosip_event* event, int* status);
    int endAnsweredCall(eXosip_event* event, int result);
    bool acknowledge(eXosip_event* event);
    int onAck(eXosip_event* event);
    int onCancelled(eXosip_event* event);
    int onCallEnded(eXosip_event* event, int result, int otherResult);
    void onOwnInviteFailed(eXosip_event* event, int status);
    int onCallRequest(eXosip_event* event);
    int onRequestOutsideCall(eXosip_event* event);
    void keepMessage(const osip_message* request);
    int onSubscriptionFailure(eXosip_event* event, int status);
    int onIncomingSubscribe(eXosip_event* event);
    void takeCallerNames(const osip_message* request);
    void takeOfferStreams(sdp_message* sdp);
    void takeAnswerStreams(sdp_message* sdp);
    // The host of the call's signalling into the call record, for the
    // receive filter's trust in its media.
    void takeSignalHost();
    void answerPendingInvite(int code);

    // Presence helpers; the caller holds the lock.
    void sendInitialSubscribe(presence& entry);
    void sendSubscribeRefresh(presence& entry, const char* expires);
    void flushNotifies();

    // The MESSAGE target for the engine's text message into messageTarget.
    const char* messageTargetFor(const SIPMessage& message);
};
