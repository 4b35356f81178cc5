// Command-line options of the engine driver.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Frames per capture block without --block.
constexpr int kDriverDefaultBlockFrames = 256;

struct EngineDriverOptions {
    std::string stationsFile;       // --stations FILE.csv
    std::string stationName;        // --station NAME
    std::string inputFile;          // --input FILE.wav; empty = silence
    bool fast = false;              // --fast: feed as fast as possible
    double pace = 1.0;              // --pace N: otherwise N times real time
    std::string sendTo;             // --send-to HOST:PORT; empty = count only
    int listenPort = 0;             // --listen PORT; 0 = receive nothing
    std::string outputFile;         // --output FILE.wav: what the play-out entry returns
    std::string deviceOutputFile;   // --device-output FILE.wav: the block the output device plays
    // --talkback S=V: SetTalkback(V) when the play-out reaches S seconds.
    std::vector<std::pair<double, int>> talkback;
    double seconds = -1;            // --seconds N; < 0 = the input's length
    std::vector<std::pair<int, int>> options;  // --option N=V, in order
    bool stats = false;             // --stats
    int blockFrames = kDriverDefaultBlockFrames;  // --block FRAMES: frames per capture block
    std::string recordFile;         // --record FILE.wav: the controller's recording, in the folder of FILE
    std::string recordTemplate;     // --record-template T: its name ("%b", FILE itself, without one)
    int recordMode = -1;            // --record-mode N: record mode (0, 1, 2, 4, 5, 6); else --option 8
    std::string playFile;           // --play FILE|LIST: a WAVE file or ".lpl" playlist played into the stream
    std::string convertFile;        // --convert FILE: import FILE into the folder of --record (or ".")
    int monoInput = 0;              // --mono-input N: how two input channels feed a mono stream
    // --dtmf KEYS[,MS[,AT]]: DTMF keys (1-9, *, 0, #) of MS ms each with MS ms
    // between them, the first at AT seconds of the input.
    std::vector<int> dtmfKeys;
    int dtmfMs = 100;
    double dtmfAt = 0.5;
    bool help = false;

    // A SIP station's call, driven the way the controller drives it.
    bool sipRegister = false;       // --register
    std::string callUri;            // --call URI: user, user@host[:port] or sip:...
    bool answer = false;            // --answer: take the first incoming call
    double hangupAfter = -1;        // --hangup-after S: CallOff after S s of talking; < 0 = wait for the peer
    int rtpPort = 0;                // --rtp-port N: local RTP port; 0 = a free one
    int sipPort = 0;                // --sip-port N: local SIP port; 0 = a free one
    std::string localIp;            // --local-ip ADDR: local IPv4 address for SIP and media
    double sipTimeout = 30;         // --sip-timeout S: registration and call set-up limit
    // --events: the controller's call-state codes, LED states and message
    // boxes are printed as they come, in every run.
    bool events = false;

    bool sipMode() const { return sipRegister || !callUri.empty() || answer; }
};

// Parses argv[1..argc); false with a message on bad arguments.
bool ParseEngineDriverOptions(int argc, char** argv, EngineDriverOptions& out, std::string& error);

const char* EngineDriverUsage();
