// The controller's part in a SIP call, for the engine driver: registration,
// the call or the answer, the 100 ms poll of the engine and the reactions
// to its events, the media destination once the call is up, and the
// hang-up. Every SIP event is printed as "sip_event=E status=S", and the
// address the agent listens on as "sip_address=sip:HOST:PORT".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "EngineDriverOptions.h"
#include "initlive.h"

class livelib;
class DriverSocket;

class SipCallControl {
public:
    // gate keeps the driver's capture feed out while the engine's record
    // changes; mediaUp is called once the media socket knows its peer.
    SipCallControl(livelib& engine, initlive& record, std::mutex& gate, DriverSocket& media,
                   std::function<void()> mediaUp);

    // Runs the session until the call ends (or, with --register alone,
    // for --hangup-after seconds); 0, or 1 with a reason.
    int Run(const EngineDriverOptions& options, std::string& error);

    bool callWasUp() const { return callUp; }

private:
    enum class Phase { Registering, Calling, Waiting, Talking, Done };
    // The record's send format the encoder was started with.
    struct SendFormat {
        int32_t codec, networkRate, bitrate, channels;
        bool operator==(const SendFormat& o) const {
            return codec == o.codec && networkRate == o.networkRate && bitrate == o.bitrate && channels == o.channels;
        }
    };
    using Clock = std::chrono::steady_clock;

    // One poll; false when there was no event.
    bool poll(int* event, int* status);
    bool start(const EngineDriverOptions& options, std::string& error);
    bool react(int event, int status, const EngineDriverOptions& options, std::string& error);
    bool onRegistered(const EngineDriverOptions& options, std::string& error);
    bool takeCall(std::string& error);
    bool startMedia(std::string& error);
    void printCall() const;
    void printListening();
    std::string listenFailure(const EngineDriverOptions& options) const;

    livelib& engine;
    initlive& record;
    std::mutex& gate;
    DriverSocket& media;
    std::function<void()> onMediaUp;
    Phase phase = Phase::Registering;
    bool callUp = false;
    bool listeningPrinted = false;
    int challenges = 0;
    Clock::time_point talkStart{};
    SendFormat encoderFormat{};
};
