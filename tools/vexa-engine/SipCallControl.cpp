#include "SipCallControl.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "SipStatus.h"
#include "DriverSocket.h"
#include "ZEZOZ.h"
#include "eXosip2.h"
#include "livelib.h"
#include "zuze2lib.h"

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(100);
constexpr int kStatusText = 256;
constexpr uint32_t kLowHalf = 0xFFFF;
constexpr int kHalfShift = 16;
constexpr int kChallengesAnswered = 2;  // per registration: the challenge, then a refusal
constexpr const char* kAnyIPv4 = "0.0.0.0";
constexpr const char* kAnyIPv6 = "::";

bool isCallFailure(int event) {
    switch (event) {
        case EXOSIP_CALL_NOANSWER:
        case EXOSIP_CALL_REDIRECTED:
        case EXOSIP_CALL_REQUESTFAILURE:
        case EXOSIP_CALL_SERVERFAILURE:
        case EXOSIP_CALL_GLOBALFAILURE:
        case SIP_POLL_ANSWER_UNUSABLE:
            return true;
        default:
            return false;
    }
}

}  // namespace

SipCallControl::SipCallControl(livelib& e, initlive& r, std::mutex& g, DriverSocket& m,
                               std::function<void()> mediaUp)
    : engine(e), record(r), gate(g), media(m), onMediaUp(std::move(mediaUp)) {}

bool SipCallControl::poll(int* event, int* status) {
    char name[kStatusText];
    char text[kStatusText];
    char user[kStatusText];
    int word;
    {
        std::lock_guard<std::mutex> hold(gate);
        word = engine.GetStatus(name, sizeof name, text, sizeof text, user, sizeof user);
    }
    if (word == -1) return false;
    *event = static_cast<int16_t>(static_cast<uint32_t>(word) & kLowHalf);
    *status = word >> kHalfShift;
    std::printf("sip_event=%d status=%d\n", *event, *status);
    if (*event == EXOSIP_CALL_INVITE) std::printf("caller=%s\n", user);
    std::fflush(stdout);
    return true;
}

// Registers first when asked (an answering station always: that is how it
// is found); a call without registration goes out at once.
bool SipCallControl::start(const EngineDriverOptions& options, std::string& error) {
    if (options.sipRegister || options.answer) {
        if (engine.Register() < 0) {
            error = listenFailure(options).empty() ? "the SIP agent could not start the registration"
                                                   : listenFailure(options);
            return false;
        }
        printListening();
        ZEZOZ* agent = engine.body()->sipAgent();
        const bool sent = agent && agent->registrationState == SIP_REGISTER_SENT;
        phase = sent ? Phase::Registering : options.answer ? Phase::Waiting : Phase::Done;
        if (sent || options.callUri.empty()) return true;  // without an account: straight to the call
    }
    if (engine.Connect() < 0) {
        error = listenFailure(options).empty() ? "the SIP agent could not place the call" : listenFailure(options);
        return false;
    }
    printListening();
    // A station with an account registers first; the call follows the
    // registration (onRegistered connects again).
    ZEZOZ* agent = engine.body()->sipAgent();
    phase = agent && agent->registrationState == SIP_REGISTER_SENT ? Phase::Registering : Phase::Calling;
    return true;
}

// Where a caller reaches the agent, printed once it listens.
void SipCallControl::printListening() {
    ZEZOZ* agent = engine.body()->sipAgent();
    char address[kStatusText];
    const int port = agent ? agent->ListeningAddress(address, sizeof address) : 0;
    if (port <= 0 || listeningPrinted) return;
    listeningPrinted = true;
    // A socket bound to every address is reached at the agent's own address.
    const bool wildcard = address[0] == '\0' || std::strcmp(address, kAnyIPv4) == 0 || std::strcmp(address, kAnyIPv6) == 0;
    const std::string host = wildcard ? agent->localAddress : address;
    const bool v6 = host.find(':') != std::string::npos;
    std::printf("sip_address=sip:%s%s%s:%d%s\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "", port,
                agent->ipProtocol == SIP_PROTO_TCP ? ";transport=tcp" : "");
    std::fflush(stdout);
}

// Why the agent could not start: its listening socket, when that is what failed.
std::string SipCallControl::listenFailure(const EngineDriverOptions& options) const {
    const ZEZOZ* agent = engine.body()->sipAgent();
    if (!agent || agent->initialised) return std::string();
    if (options.sipPort > 0)
        return "the SIP agent could not listen on port " + std::to_string(options.sipPort) + " (is it in use?)";
    return "the SIP agent could not listen on a free port";
}

bool SipCallControl::onRegistered(const EngineDriverOptions& options, std::string& error) {
    std::printf("registered=1\n");
    std::fflush(stdout);
    if (!options.callUri.empty()) {
        phase = Phase::Calling;
        if (engine.Connect() < 0) {
            error = "the SIP agent could not place the call";
            return false;
        }
    } else if (options.answer) {
        phase = Phase::Waiting;
    } else {
        phase = Phase::Talking;  // registered: stays so for --hangup-after
        talkStart = Clock::now();
    }
    return true;
}

// The caller's format may have replaced the station's: the encoder follows.
bool SipCallControl::takeCall(std::string& error) {
    std::lock_guard<std::mutex> hold(gate);
    if (engine.TakeCall() < 0) {
        error = "the incoming call could not be answered";
        return false;
    }
    const SendFormat now{record.codec, record.networkRate, record.bitrate, record.channels};
    if (!(now == encoderFormat)) engine.RestartEncoder();
    encoderFormat = now;
    return true;
}

bool SipCallControl::startMedia(std::string& error) {
    const sipstream& peer = record.call.stream[0];
    if (!media.setPeer(peer.address, peer.port, error)) return false;
    onMediaUp();
    callUp = true;
    phase = Phase::Talking;
    talkStart = Clock::now();
    printCall();
    return true;
}

void SipCallControl::printCall() const {
    const ZEZOZ* agent = engine.body()->sipAgent();
    std::printf("call_up=1\n");
    std::printf("peer_address=%s\n", record.call.stream[0].address);
    std::printf("peer_port=%d\n", record.call.stream[0].port);
    std::printf("send_codec=%d\n", record.codec);
    std::printf("send_rate=%d\n", record.networkRate);
    std::printf("return_codec=%d\n", record.returnCodec);
    std::printf("payload_type=%d\n", agent ? agent->remoteMedia.payloadType : -1);
    std::printf("encoding=%s\n", agent ? agent->remoteMedia.encodingName : "");
    std::fflush(stdout);
}

bool SipCallControl::react(int event, int status, const EngineDriverOptions& options, std::string& error) {
    if (event == EXOSIP_REGISTRATION_FAILURE) {
        // The first challenge is answered by the engine's next polls.
        if (sipstack::isChallenge(status) && ++challenges < kChallengesAnswered)
            return true;
        error = "registration refused with status " + std::to_string(status);
        return false;
    }
    if (event == EXOSIP_REGISTRATION_SUCCESS && phase == Phase::Registering) return onRegistered(options, error);
    if (phase == Phase::Calling) {
        if (event == EXOSIP_CALL_ANSWERED) return startMedia(error);
        if (isCallFailure(event)) {
            error = "the call failed with status " + std::to_string(status) + " (event " + std::to_string(event) + ")";
            return false;
        }
    }
    if (phase == Phase::Waiting && event == EXOSIP_CALL_INVITE) {
        if (!takeCall(error)) return false;
        return startMedia(error);
    }
    if (phase == Phase::Talking && (event == EXOSIP_CALL_CLOSED || event == EXOSIP_CALL_RELEASED)) {
        std::printf("call_ended=peer\n");
        phase = Phase::Done;
    }
    return true;
}

int SipCallControl::Run(const EngineDriverOptions& options, std::string& error) {
    encoderFormat = SendFormat{record.codec, record.networkRate, record.bitrate, record.channels};
    if (!start(options, error)) return 1;
    const auto setUpDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(options.sipTimeout));
    auto tick = Clock::now();
    while (phase != Phase::Done) {
        int event = 0;
        int status = 0;
        if (poll(&event, &status) && !react(event, status, options, error)) return 1;
        const auto now = Clock::now();
        if (phase == Phase::Talking && options.hangupAfter >= 0 &&
            now - talkStart >= std::chrono::duration<double>(options.hangupAfter)) {
            if (callUp) {
                engine.CallOff();
                std::printf("call_ended=hangup\n");
            }
            phase = Phase::Done;
        } else if (phase != Phase::Talking && phase != Phase::Done && now > setUpDeadline) {
            error = "no SIP answer in time";
            return 1;
        }
        std::fflush(stdout);
        tick += kPollPeriod;
        std::this_thread::sleep_until(tick);
    }
    return 0;
}
