// The poll: at most one event of the SIP context per call, handled and
// reported as one word (SIP status in the high half, event or local result
// in the low half).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "ContextLock.h"
#include "CopyBoundedString.h"
#include "SdpAttributeParse.h"
#include "SdpDirection.h"
#include "SdpParse.h"
#include "SendPathHold.h"
#include "SipAddress.h"
#include "SipStatus.h"
#include "SipText.h"
#include "TraceL.h"
#include "ZEZOZ.h"
#include "eXosip2.h"

namespace {

using sipstack::isChallenge;
using sipstack::isRedirect;
using sipstack::isSuccess;
using sipstack::kStatusBadRequest;
using sipstack::kStatusBusyHere;
using sipstack::kStatusDecline;
using sipstack::kStatusNotAcceptableHere;
using sipstack::kStatusNotFound;
using sipstack::kStatusNotImplemented;
using sipstack::kStatusOk;
using sipstack::kStatusProxyAuthenticationRequired;
using sipstack::kStatusRinging;
using sipstack::kStatusServerInternalError;
using sipstack::kStatusTransactionDoesNotExist;

constexpr int kNoStatus = -1;
constexpr int kPollWaitMs = 50;
constexpr uint32_t kLowHalf = 0xFFFF;
constexpr int kHalfShift = 16;
constexpr const char* kAnyAddress = "0.0.0.0";
constexpr const char* kAllow = "INVITE, OPTIONS, ACK, BYE, CANCEL, INFO, NOTIFY, MESSAGE, UPDATE, SUBSCRIBE";
constexpr const char* kEmptyQuotes = "\"\"";

bool methodIs(const osip_message_t* request, const char* method) {
    return request != nullptr && request->sip_method != nullptr && strcmp(request->sip_method, method) == 0;
}

bool isTextPlain(const osip_message_t* request) {
    const osip_content_type_t* type = request->content_type;
    return type != nullptr && type->type != nullptr && type->subtype != nullptr && strcmp(type->type, "text") == 0 &&
           strcmp(type->subtype, "plain") == 0;
}

// A display name that names somebody: not missing, empty or "".
bool namesSomebody(const char* displayName) {
    return displayName != nullptr && displayName[0] != '\0' && strcmp(displayName, kEmptyQuotes) != 0;
}

const char* firstConnectionAddress(sdp_media_t* media) {
    auto* c = static_cast<sdp_connection_t*>(osip_list_get(&media->c_connections, 0));
    return c != nullptr ? c->c_addr : nullptr;
}

int32_t mediaPort(const sdp_media_t* media) {
    long port = 0;
    return ParseSdpNumber(media->m_port, 0, SDP_MAX_PORT, &port) ? static_cast<int32_t>(port) : 0;
}

sdp_media_t* mediaAt(sdp_message_t* sdp, int index) {
    return static_cast<sdp_media_t*>(osip_list_get(&sdp->m_medias, index));
}

bool isMediaType(const sdp_media_t* media, const char* type) {
    return media->m_media != nullptr && osip_strcasecmp(media->m_media, type) == 0;
}

// The streams of a call record from an SDP's media descriptions (all of
// them, or only the audio ones); the port after the last one is 0.
void fillStreams(sipcall& call, sdp_message_t* sdp, const char* fallbackAddress, bool audioOnly) {
    call = sipcall{};
    int n = 0;
    for (int i = 0; n < SIPCALL_STREAMS; ++i) {
        sdp_media_t* media = mediaAt(sdp, i);
        if (media == nullptr) break;
        if (audioOnly && !isMediaType(media, "audio")) continue;
        const char* address = firstConnectionAddress(media);
        CopyBoundedString(call.stream[n].address, address ? address : fallbackAddress, SIPCALL_ADDRESS_TEXT);
        call.stream[n].port = mediaPort(media);
        ++n;
    }
}

struct SdpDeleter {
    void operator()(sdp_message_t* sdp) const { sdp_message_free(sdp); }
};

// The peer's SDP of a dialog with its audio connection and media; not
// usable when any of them is missing or the audio line is refused (port 0).
struct PeerSdp {
    PeerSdp(eXosip_t* context, int dialog) : sdp(eXosip_get_remote_sdp(context, dialog)) {
        if (sdp == nullptr) return;
        connection = eXosip_get_audio_connection(sdp);
        audio = eXosip_get_audio_media(sdp);
    }
    // The offer in a request's body; `offered` tells whether it has one,
    // whatever it holds.
    explicit PeerSdp(const osip_message_t* request) {
        osip_body_t* body = nullptr;
        if (request != nullptr) osip_message_get_body(request, 0, &body);
        if (body == nullptr || body->body == nullptr || body->length == 0) return;
        offered = true;
        sdp = SdpParseText(std::string(body->body, body->length).c_str());
        if (sdp == nullptr) return;
        connection = eXosip_get_audio_connection(sdp);
        audio = eXosip_get_audio_media(sdp);
    }
    ~PeerSdp() {
        if (sdp) sdp_message_free(sdp);
    }
    PeerSdp(const PeerSdp&) = delete;
    PeerSdp& operator=(const PeerSdp&) = delete;
    bool usable() const { return sdp != nullptr && connection != nullptr && audio != nullptr && mediaPort(audio) > 0; }

    bool offered = false;
    sdp_message_t* sdp = nullptr;
    sdp_connection_t* connection = nullptr;
    sdp_media_t* audio = nullptr;
};

// The call can take an offer that has an audio description (its port may
// be 0: the audio removed) and a connection address. Whether the call's
// own socket can reach that address does not decide it: the media follow
// the peer's own datagrams (see reachable()).
bool followable(const PeerSdp& offer) {
    if (offer.sdp == nullptr || offer.audio == nullptr || offer.connection == nullptr) return false;
    if (offer.connection->c_addr == nullptr) return false;
    long port = 0;
    return ParseSdpNumber(offer.audio->m_port, 0, SDP_MAX_PORT, &port);
}

// An address of the family the call's own media use (ownAddress): one the
// call's socket can send to. Another family (a dual-stack peer's IPv6
// address in a call over IPv4) or a host name is not.
bool reachable(const char* address, const char* ownAddress) {
    unsigned char bytes[sizeof(in6_addr)];
    const int family = isIPv6Text(ownAddress) ? AF_INET6 : AF_INET;
    return address != nullptr && inet_pton(family, address, bytes) == 1;
}

// The record's send fields that taking a caller's format sets.
struct SendFields {
    int32_t networkRate, codec, bitrate, channels, blockFrames;
    std::string config;
};

SendFields sendFieldsOf(const initlive& r) {
    return {r.networkRate, r.codec, r.bitrate, r.channels, r.blockFrames,
            r.codecConfigText ? std::string(r.codecConfigText, strnlen(r.codecConfigText, CODEC_CONFIG_TEXT)) : ""};
}

void putSendFields(initlive& r, const SendFields& f) {
    r.networkRate = f.networkRate;
    r.codec = f.codec;
    r.bitrate = f.bitrate;
    r.channels = f.channels;
    r.blockFrames = f.blockFrames;
    if (r.codecConfigText) CopyBoundedString(r.codecConfigText, f.config.c_str(), CODEC_CONFIG_TEXT);
}

void setAnswerHeaders(osip_message_t* answer, const char* sdp, bool sessionTimer) {
    osip_message_set_body(answer, sdp, strlen(sdp));
    osip_message_set_header(answer, "Allow", kAllow);
    if (sessionTimer) osip_message_set_header(answer, "Supported", "timer");
    osip_message_set_content_type(answer, "application/sdp");
}

}  // namespace

int ZEZOZ::GetStatus(char* nameText, size_t nameSize, char* eventText, size_t eventSize, char* userText,
                     size_t userSize) {
    if (!initialised) return -1;
    int status = kNoStatus;
    int result = 0;
    if (eventText != nullptr) result = TestEvent(&status, 0, eventText, eventSize);
    if (nameText) CopyBoundedString(nameText, remoteName, std::min<size_t>(nameSize, SIP_SHORT_TEXT));
    if (userText) CopyBoundedString(userText, remoteUser, std::min<size_t>(userSize, SIP_SHORT_TEXT));
    const uint32_t word = (static_cast<uint32_t>(status) << kHalfShift) | (static_cast<uint32_t>(result) & kLowHalf);
    return static_cast<int32_t>(word);
}

int ZEZOZ::TestEvent(int* status, int waitMs, char* eventText, size_t eventSize) {
    // What a hang-up's wait set aside came before anything still queued.
    eXosip_event_t* event = heldEvents.take();
    if (event == nullptr) event = eXosip_event_wait(context, 0, waitMs);
    {
        ContextLock lock(context);
        subs.checkToNotify();
        eXosip_automatic_action(context);
    }
    if (event == nullptr) return SIP_POLL_NO_EVENT;
    CopyBoundedString(eventText, event->textinfo, eventSize);
    if (event->response) *status = event->response->status_code;
    TraceL(TRACE_DEBUG, "event:%d", event->type);
    const int result = handleEvent(event, status);
    eXosip_event_free(event);
    return result;
}

eXosip_event_t* ZEZOZ::TestEventNoAction() {
    eXosip_event_t* event = eXosip_event_wait(context, 0, kPollWaitMs);
    ContextLock lock(context);
    eXosip_automatic_action(context);
    return event;
}

int ZEZOZ::handleEvent(eXosip_event_t* e, int* status) {
    switch (e->type) {
        case EXOSIP_REGISTRATION_SUCCESS: return onRegistered(e);
        case EXOSIP_REGISTRATION_FAILURE:
            TraceL(TRACE_INFO, "regfailure,status code: %d", *status);
            if (*status == kStatusNotFound) registrationState = SIP_NOT_REGISTERED;
            return EXOSIP_REGISTRATION_FAILURE;
        case EXOSIP_CALL_INVITE: return onIncomingInvite(e, status);
        case EXOSIP_CALL_REINVITE: return onReinvite(e);
        case EXOSIP_CALL_RINGING:
            setPresence(PRESENCE_ON_THE_PHONE);
            dialogId = e->did;
            return EXOSIP_CALL_RINGING;
        case EXOSIP_CALL_ANSWERED: return onAnswered(e, status);
        case EXOSIP_CALL_NOANSWER:
        case EXOSIP_CALL_SERVERFAILURE:
        case EXOSIP_CALL_GLOBALFAILURE:
            onOwnInviteFailed(e, *status);
            return e->type;
        case EXOSIP_CALL_REQUESTFAILURE:
            if (e->response) {
                TraceL(TRACE_INFO, "call failure,status code: %d", *status);
                setPresence(PRESENCE_OPEN);
            }
            onOwnInviteFailed(e, *status);
            return EXOSIP_CALL_REQUESTFAILURE;
        case EXOSIP_CALL_ACK: return onAck(e);
        case EXOSIP_CALL_CANCELLED: return onCancelled(e);
        case EXOSIP_CALL_MESSAGE_NEW: return onCallRequest(e);
        case EXOSIP_CALL_CLOSED: return onCallEnded(e, EXOSIP_CALL_CLOSED, SIP_POLL_OTHER_CLOSED);
        case EXOSIP_CALL_RELEASED: return onCallEnded(e, EXOSIP_CALL_RELEASED, SIP_POLL_OTHER_RELEASED);
        case EXOSIP_MESSAGE_NEW: return onRequestOutsideCall(e);
        case EXOSIP_SUBSCRIPTION_ANSWERED:
            TraceL(TRACE_DEBUG, "subscription answer:%d", *status);
            if (isSuccess(*status) || isRedirect(*status)) subs.setOutSubscriptionState(e);
            return EXOSIP_SUBSCRIPTION_ANSWERED;
        case EXOSIP_SUBSCRIPTION_REQUESTFAILURE: return onSubscriptionFailure(e, *status);
        case EXOSIP_SUBSCRIPTION_NOTIFY:
            subs.setOutSubscriptionNotification(e, ownPresence);
            return EXOSIP_SUBSCRIPTION_NOTIFY;
        case EXOSIP_IN_SUBSCRIPTION_NEW: return onIncomingSubscribe(e);
        default: return e->type;
    }
}

// The first success adopts the address family the registrar saw, then
// watches the users and shows the agent as open.
int ZEZOZ::onRegistered(eXosip_event_t* e) {
    if (registrationState != SIP_REGISTERED) {
        osip_via_t* via = nullptr;
        if (e->response) osip_message_get_via(e->response, 0, &via);
        const char* host = via != nullptr ? via->host : nullptr;
        TraceL(TRACE_DEBUG, "host:%s", host ? host : "");
        engine->receiverStatus &= ~RECEIVER_REGISTERED_IPV6;
        if (host != nullptr && isipv4addr(host)) {
            addressFamily = SIP_FAMILY_IPV4;
        } else {
            engine->receiverStatus |= RECEIVER_REGISTERED_IPV6;
            addressFamily = SIP_FAMILY_IPV6;
        }
        CheckIP();
        TraceL(TRACE_INFO, "Registered Ok,Sending subscriptions");
        SendOutSubscriptionRequests();
        setPresence(PRESENCE_OPEN);
    }
    registrationState = SIP_REGISTERED;
    return EXOSIP_REGISTRATION_SUCCESS;
}

void ZEZOZ::takeCallerNames(const osip_message_t* request) {
    const osip_from_t* from = request ? request->from : nullptr;
    const char* user = from && from->url ? from->url->username : nullptr;
    if (user) CopyBoundedString(remoteUser, user, sizeof remoteUser);
    const char* shown = from ? from->displayname : nullptr;
    if (namesSomebody(shown))
        CopyBoundedString(remoteName, shown, sizeof remoteName);
    else
        CopyBoundedString(remoteName, user ? user : "Unknown", sizeof remoteName);
}

// An INVITE without an SDP we can read, or whose audio line is refused
// (port 0): 400/9 for the controller, and a final 488 for the caller, who
// would otherwise ring on or take the waiting slot with no audio.
int ZEZOZ::refuseIncomingInvite(int* status) {
    *status = kStatusBadRequest;
    {
        ContextLock lock(context);
        eXosip_call_send_answer(context, transactionId, kStatusNotAcceptableHere, nullptr);
    }
    dialogId = transactionId = -1;
    return EXOSIP_CALL_REQUESTFAILURE;
}

// A second caller, during a call or while one is ringing, gets 486 (the
// SIP layer answers most of them itself, at once; this catches one that
// came before it knew of the call).
int ZEZOZ::onIncomingInvite(eXosip_event_t* e, int* status) {
    if (callActive || transactionId >= 0) {
        ContextLock lock(context);
        eXosip_call_send_answer(context, e->tid, kStatusBusyHere, nullptr);
        return SIP_POLL_BUSY;
    }
    dialogId = e->did;
    transactionId = ringingTransactionId = e->tid;
    callId = e->cid;
    {
        ContextLock lock(context);
        eXosip_call_send_answer(context, transactionId, kStatusRinging, nullptr);
    }
    ResetJitterProfiles();
    takeCallerNames(e->request);
    ClearOfferedMedia();

    PeerSdp peer(context, dialogId);
    if (peer.sdp == nullptr) return refuseIncomingInvite(status);
    SetForeignPeer(sdp_message_s_name_get(peer.sdp));
    if (!peer.usable()) return refuseIncomingInvite(status);
    const int direction = ReadPeerOffer(peer.sdp, peer.audio);
    if (ChooseOfferedMedia(direction) < 0) {
        CallNotAcceptable();
        if (direction == SDP_RECVONLY) return SIP_POLL_OFFER_RECVONLY_UNUSABLE;
        if (direction == SDP_SENDONLY) return SIP_POLL_OFFER_SENDONLY_UNUSABLE;
        return SIP_POLL_OFFER_UNUSABLE;
    }
    CopyBoundedString(remoteAddress, peer.connection->c_addr, sizeof remoteAddress);
    fillStreams(negotiatedCall, peer.sdp, remoteAddress, true);
    takeSignalHost();
    setPresence(PRESENCE_TAKING_CALL);
    return EXOSIP_CALL_INVITE;
}

// A re-INVITE's offer is judged as the call's first INVITE was: the
// peer's new address and port are taken (unless the offer gives none to
// send to, removes the audio, or names an address the call's socket cannot
// reach: the media then go on where the peer's own datagrams come from),
// and what it says it does with the audio (hold, resume, audio removed)
// goes to the controller with them. A station that answers in the caller's
// format takes the offer's format as a first INVITE would (the one on air
// while the offer names it): the call then sends and receives in it from
// the answer on. The answer is the agent's SDP in the call's format with
// the direction that mirrors the offer's and port 0 for removed audio. An
// offer the call cannot take (no audio, no address, no SDP that parses,
// or, unless the station answers in its own format, no format the station
// takes) is refused with 488 and changes nothing. A re-INVITE without an
// offer gets the agent's last SDP as its offer.
int ZEZOZ::onReinvite(eXosip_event_t* e) {
    const OfferAnswer answer = judgeOffer(e->request, false);
    const int sent = sendOfferAnswer(e->tid, answer);
    TraceL(TRACE_DEBUG, "Received re-invite, sent reply %d:%d", answer.code, sent);
    setPresence(PRESENCE_ON_THE_PHONE);
    return answer.result;
}

// An UPDATE's offer is judged and answered exactly as a re-INVITE's (its
// 200 carries the answer, RFC 3311 5.2), and refused where a re-INVITE's
// would be; an UPDATE without an offer (a session refresh) has its 200
// without a body.
ZEZOZ::OfferAnswer ZEZOZ::judgeOffer(const osip_message_t* request, bool update) {
    const PeerSdp offer(request);
    if (update && !offer.offered) return {kStatusOk, std::string(), EXOSIP_CALL_MESSAGE_NEW};
    if (!acceptReinvite) return {kStatusDecline, std::string(), SIP_POLL_REINVITE_REFUSED};
    if (!offer.offered) return {kStatusOk, lastSdp(), EXOSIP_CALL_REINVITE};
    const OfferAnswer refused{kStatusNotAcceptableHere, std::string(), SIP_POLL_REINVITE_NOT_FOLLOWED};
    if (!followable(offer)) return refused;
    const OfferedAudio audio = ReadOfferedAudio(offer.sdp, offer.audio, offer.connection->c_addr);
    const std::vector<int> formats = SdpMediaFormats(offer.audio);
    const ReceivedFormats::Snapshot received = receivedFormats.snapshot();
    // An answer may name only formats the offer has (RFC 3264 6): without
    // one the station takes, the call goes on as it was (RFC 3261 14.2).
    if (!audio.removed && !answersInOwnFormat()) {
        bool onAir = false;
        const int chosen = chooseReofferedMedia(offer.audio, &onAir);
        if (chosen < 0) return refused;
        const sipmedia& m = offeredMedia[chosen];
        // The format on air under another number is a change too.
        if (!(onAir && m.payloadType == sendMedia.payloadType) && !switchToOffered(m)) return refused;
    }
    takeReinviteOffer(offer.connection->c_addr, mediaPort(offer.audio), audio);
    std::string body = reanswer(SdpMirroredDirection(negotiatedCall.peerDirection), audio.removed, formats);
    // Both sides use what the answer names, whatever the hold does with it;
    // the peer sends what the call received before until the answer
    // reaches it.
    if (!audio.removed) {
        const std::string named = SdpAnswerBody(reanswerBase, SDP_SENDRECV, false, &formats);
        TakeReceivedFormats(named.c_str());
        receivedFormats.keepLeaving(received);
        if (answersInOwnFormat()) sendNamedFormat(named);
    }
    return {kStatusOk, std::move(body), EXOSIP_CALL_REINVITE};
}

bool ZEZOZ::switchToOffered(const sipmedia& chosen) {
    // What the switch changes, kept to be put back when the SDP cannot be
    // written; the answers' chain goes on from the SDP given last.
    const std::string previous = lastSdp();
    const unsigned long version = answerVersion;
    const SendFields send = sendFieldsOf(*engine);
    const sipmedia remoteBefore = remoteMedia, localBefore = localMedia, ownBefore = ownSendMedia,
                   sentBefore = sendMedia;
    const sipcall streamsBefore = localStreams;
    char text[SIP_LONG_TEXT];
    std::string body;
    bool written;
    {
        HeldSendPath held(sendPath);
        remoteMedia = chosen;
        if (!clearmodeOption) FillInitWithCodec();
        written = GetSDP(text, false) == 0;
        if (written) body = SdpWithOriginOf(text, previous);
        written = written && body.size() < sizeof sdpText;
        if (!written) {
            putSendFields(*engine, send);
            remoteMedia = remoteBefore;
            localMedia = localBefore;
            ownSendMedia = ownBefore;
            localStreams = streamsBefore;
            sendMedia = sentBefore;
            FillNetInputWithCodec();
            TakeReceivedFormats(reanswerBase.c_str());
        }
    }
    if (!written) return false;
    CopyBoundedString(sdpText, body.c_str(), sizeof sdpText);
    reanswerDialog = dialogId;
    reanswerBase = sdpText;
    lastAnswer = previous;
    answerVersion = version;
    TraceL(TRACE_INFO, "the offer moves the call to %s, payload type %d", chosen.encodingName, chosen.payloadType);
    return true;
}

int ZEZOZ::sendOfferAnswer(int tid, const OfferAnswer& answer) {
    ContextLock lock(context);
    if (answer.code != kStatusOk) return eXosip_call_send_answer(context, tid, answer.code, nullptr);
    osip_message_t* message = nullptr;
    if (eXosip_call_build_answer(context, tid, kStatusOk, &message) != 0 || message == nullptr) return -1;
    if (!answer.body.empty()) setAnswerHeaders(message, answer.body.c_str(), sessionTimer != 0);
    return eXosip_call_send_answer(context, tid, kStatusOk, message);
}

void ZEZOZ::takeReinviteOffer(const char* address, int32_t port, const OfferedAudio& audio) {
    if (!audio.removed && !audio.noAddress && reachable(address, ownMediaAddress())) {
        CopyBoundedString(remoteAddress, address, sizeof remoteAddress);
        CopyBoundedString(negotiatedCall.stream[0].address, address, SIPCALL_ADDRESS_TEXT);
        negotiatedCall.stream[0].port = port;
        negotiatedCall.stream[1].port = 0;
    }
    negotiatedCall.peerDirection = SdpPeerDirection(audio);
}

// The address the call's own media use, as the agent's SDP gives it.
const char* ZEZOZ::ownMediaAddress() const {
    return SipTextEmpty(localStreams.stream[0].address) ? localAddress : localStreams.stream[0].address;
}

const std::string& ZEZOZ::lastSdp() {
    if (reanswerDialog != dialogId || reanswerBase != sdpText) {
        // Another call, or a new SDP written for this one (the agent's own
        // offer): the answers start from its SDP.
        reanswerDialog = dialogId;
        reanswerBase = sdpText;
        lastAnswer = reanswerBase;
        answerVersion = SdpOriginVersion(lastAnswer);
    }
    return lastAnswer;
}

// An answer that differs from the SDP the agent gave last has the next
// origin version; one that does not is that SDP again.
std::string ZEZOZ::reanswer(int allowed, bool audioRemoved, const std::vector<int>& offered) {
    const std::string& last = lastSdp();
    std::string body =
        SdpWithOriginVersion(SdpAnswerBody(reanswerBase, allowed, audioRemoved, &offered), answerVersion);
    if (body != last) body = SdpWithOriginVersion(body, ++answerVersion);
    lastAnswer = body;
    return body;
}

// The ACK of a 2xx; one more attempt when the first cannot be built or sent.
bool ZEZOZ::acknowledge(eXosip_event_t* e) {
    ContextLock lock(context);
    for (int attempt = 0; attempt < 2; ++attempt) {
        osip_message_t* ack = nullptr;
        if (eXosip_call_build_ack(context, e->tid, &ack) != 0 || ack == nullptr) {
            TraceL(TRACE_INFO, "build ack error");
            continue;
        }
        if (eXosip_call_send_ack(context, e->tid, ack) == 0) return true;
    }
    return false;
}

// An answered call the agent cannot take part in is acknowledged and
// hung up at once, so the peer does not hold a half-open call.
int ZEZOZ::endAnsweredCall(eXosip_event_t* e, int result) {
    acknowledge(e);
    {
        ContextLock lock(context);
        eXosip_call_terminate(context, e->cid, e->did);
    }
    callActive = false;
    setPresence(PRESENCE_OPEN);
    return result;
}

void ZEZOZ::takeAnswerStreams(sdp_message_t* sdp) {
    for (int i = 0;; ++i) {
        sdp_media_t* media = mediaAt(sdp, i);
        if (media == nullptr) break;
        if (isMediaType(media, "video")) engine->remoteVideoPort = mediaPort(media);
    }
    fillStreams(negotiatedCall, sdp, remoteAddress, false);
    takeSignalHost();
}

void ZEZOZ::takeSignalHost() {
    if (eXosip_call_get_signal_host(context, dialogId, negotiatedCall.signalHost, sizeof negotiatedCall.signalHost) != 0)
        negotiatedCall.signalHost[0] = '\0';
}

int ZEZOZ::onAnswered(eXosip_event_t* e, int* status) {
    dialogId = e->did;
    PeerSdp peer(context, dialogId);
    if (!peer.usable()) {
        *status = kStatusBadRequest;
        return endAnsweredCall(e, EXOSIP_CALL_REQUESTFAILURE);
    }
    osip_contact_t* contact = nullptr;
    if (e->response) osip_message_get_contact(e->response, 0, &contact);
    if (contact != nullptr && contact->displayname != nullptr && contact->displayname[0] == '"')
        CopyBoundedString(remoteName, contact->displayname, sizeof remoteName);
    else
        remoteName[0] = '\0';
    SetForeignPeer(sdp_message_s_name_get(peer.sdp));
    ReadPeerAnswer(peer.sdp, peer.audio);
    if (ChooseAnsweredMedia() < 0) return endAnsweredCall(e, SIP_POLL_ANSWER_UNUSABLE);
    CopyBoundedString(remoteAddress, peer.connection->c_addr, sizeof remoteAddress);
    if (strcmp(remoteAddress, kAnyAddress) == 0) CopyBoundedString(remoteAddress, serverHost, sizeof remoteAddress);
    takeAnswerStreams(peer.sdp);
    if (!acknowledge(e)) {
        // Reported as a failed call: an unacknowledged call is no call.
        *status = kStatusServerInternalError;  // stands for a call we could not acknowledge
        {
            ContextLock lock(context);
            eXosip_call_terminate(context, e->cid, e->did);
        }
        callActive = false;
        setPresence(PRESENCE_OPEN);
        return EXOSIP_CALL_REQUESTFAILURE;
    }
    setPresence(PRESENCE_ON_THE_PHONE);
    return EXOSIP_CALL_ANSWERED;
}

// A final failure of the agent's own INVITE ends its call: later callers
// are no longer refused as busy. A challenge is retried by the automatic
// action and ends nothing.
void ZEZOZ::onOwnInviteFailed(eXosip_event_t* e, int status) {
    if (e->cid == callId && e->did <= 0 && !isChallenge(status)) callActive = false;
}

int ZEZOZ::onAck(eXosip_event_t* e) {
    int result = EXOSIP_CALL_ACK;
    if (dialogId < 0)
        dialogId = e->did;
    else if (dialogId == e->did)
        callActive = true;
    else
        result = SIP_POLL_OTHER_ACK;
    setPresence(PRESENCE_ON_THE_PHONE);
    return result;
}

// A CANCEL ends only the INVITE it names: the incoming call that rang,
// while it was not answered (the layer reports a CANCEL only then), also
// when a take found it already ended. A second caller who gives up (its
// INVITE was already turned away busy, or is still queued behind the call
// on air) ends nothing.
int ZEZOZ::onCancelled(eXosip_event_t* e) {
    if (ringingTransactionId < 0 || e->did != dialogId || e->tid != ringingTransactionId)
        return SIP_POLL_OTHER_CANCELLED;
    transactionId = ringingTransactionId = -1;
    setPresence(PRESENCE_OPEN);
    return EXOSIP_CALL_CANCELLED;
}

int ZEZOZ::onCallEnded(eXosip_event_t* e, int result, int otherResult) {
    if (e->type == EXOSIP_CALL_RELEASED && e->cid == callId) callActive = false;
    if (e->did != dialogId) return otherResult;
    callActive = false;
    transactionId = -1;
    setPresence(PRESENCE_OPEN);
    return result;
}

// Requests within a call that the agent takes part in (OPTIONS, MESSAGE)
// are answered 200, an UPDATE as judgeOffer has it. Any other (a transfer
// by REFER, INFO, an unknown method) is answered 501 at once, rather than
// left to the SIP layer's late 480, and the call goes on.
int ZEZOZ::onCallRequest(eXosip_event_t* e) {
    const osip_message_t* request = e->request;
    if (methodIs(request, "UPDATE")) {
        const OfferAnswer answer = judgeOffer(request, true);
        const int sent = sendOfferAnswer(e->tid, answer);
        TraceL(TRACE_DEBUG, "Received update, sent reply %d:%d", answer.code, sent);
        return answer.result;
    }
    const bool handled = methodIs(request, "OPTIONS") || methodIs(request, "MESSAGE");
    const int code = handled ? kStatusOk : kStatusNotImplemented;
    ContextLock lock(context);
    osip_message_t* answer = nullptr;
    int sent = eXosip_call_build_answer(context, e->tid, code, &answer);
    if (sent == 0) sent = eXosip_call_send_answer(context, e->tid, code, answer);
    TraceL(TRACE_DEBUG, "Received call message, sent reply %d:%d", code, sent);
    return EXOSIP_CALL_MESSAGE_NEW;
}

int ZEZOZ::onRequestOutsideCall(eXosip_event_t* e) {
    const osip_message_t* request = e->request;
    if (methodIs(request, "OPTIONS") || methodIs(request, "UPDATE") || methodIs(request, "MESSAGE")) {
        int sent;
        {
            ContextLock lock(context);
            sent = eXosip_options_send_answer(context, e->tid, kStatusOk, nullptr);
        }
        TraceL(TRACE_DEBUG, "Received message, sent reply:%d", sent);
        if (methodIs(request, "MESSAGE") && isTextPlain(request)) keepMessage(request);
    }
    return EXOSIP_MESSAGE_NEW;
}

// The text is kept exactly as it came: plain text, never markup, for
// whoever shows it.
void ZEZOZ::keepMessage(const osip_message_t* request) {
    lastMessage = SIPMessage{};
    osip_body_t* body = nullptr;
    osip_message_get_body(request, 0, &body);
    if (body != nullptr && body->body != nullptr)
        CopyBoundedString(lastMessage.messageText, body->body, sizeof lastMessage.messageText);
    const osip_from_t* from = request->from;
    if (from == nullptr) return;
    if (namesSomebody(from->displayname)) CopyBoundedString(lastMessage.senderName, from->displayname, SIP_SHORT_TEXT);
    if (from->url && from->url->username) CopyBoundedString(lastMessage.senderUser, from->url->username, SIP_SHORT_TEXT);
}

int ZEZOZ::onSubscriptionFailure(eXosip_event_t* e, int status) {
    ContextLock lock(context);
    if (status == kStatusProxyAuthenticationRequired) return EXOSIP_SUBSCRIPTION_REQUESTFAILURE;
    eXosip_subscription_remove(context, e->did);
    const int index = subs.removeOutSubscriptionRequest(e->sid);
    if (status == kStatusTransactionDoesNotExist && index >= 0) addOutSubscriptionRequest(index);
    return EXOSIP_SUBSCRIPTION_REQUESTFAILURE;
}
