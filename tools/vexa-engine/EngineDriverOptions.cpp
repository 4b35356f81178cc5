#include "EngineDriverOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxBlockFrames = 16384;
constexpr double kMaxSeconds = 7 * 24 * 3600.0;
constexpr long kMaxDtmfMs = 60000;
constexpr long kMaxMonoInputMode = 3;
constexpr double kMinPace = 0.1;
constexpr double kMaxPace = 1000.0;
constexpr long kMaxPort = 65535;

bool parseInt(const char* text, long low, long high, int& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != 0 || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

bool parseSeconds(const char* text, double& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (*end != 0 || !std::isfinite(v) || v < 0 || v > kMaxSeconds) return false;
    out = v;
    return true;
}

// "N=V" with N an option number and V an integer.
bool parseOption(const char* text, std::pair<int, int>& out) {
    const char* eq = std::strchr(text, '=');
    if (!eq) return false;
    std::string number(text, static_cast<size_t>(eq - text));
    return parseInt(number.c_str(), 0, 23, out.first) && parseInt(eq + 1, -2147483647L - 1, 2147483647L, out.second);
}

// 1-9 are keys 1-9, "*" 10, "0" 11, "#" 12.
int dtmfKey(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    if (c == '*') return 10;
    if (c == '0') return 11;
    if (c == '#') return 12;
    return 0;
}

// "S=V": seconds of play-out and a talk-back value.
bool parseTalkback(const char* text, std::pair<double, int>& out) {
    const char* eq = std::strchr(text, '=');
    if (!eq) return false;
    std::string seconds(text, static_cast<size_t>(eq - text));
    return parseSeconds(seconds.c_str(), out.first) && parseInt(eq + 1, -1, 1, out.second);
}

// "KEYS[,MS[,AT]]".
bool parseDtmf(const char* text, EngineDriverOptions& out) {
    std::string all(text);
    std::string keys = all.substr(0, all.find(','));
    if (keys.empty()) return false;
    out.dtmfKeys.clear();
    for (char c : keys) {
        int key = dtmfKey(c);
        if (key == 0) return false;
        out.dtmfKeys.push_back(key);
    }
    size_t comma = all.find(',');
    if (comma == std::string::npos) return true;
    std::string rest = all.substr(comma + 1);
    size_t second = rest.find(',');
    if (!parseInt(rest.substr(0, second).c_str(), 1, kMaxDtmfMs, out.dtmfMs)) return false;
    return second == std::string::npos || parseSeconds(rest.substr(second + 1).c_str(), out.dtmfAt);
}

}  // namespace

const char* EngineDriverUsage() {
    return "usage: vexa-engine [--stations FILE.csv --station NAME] [--input FILE.wav] [--fast | --pace N]\n"
           "                   [--send-to HOST:PORT] [--listen PORT] [--output FILE.wav] [--seconds N]\n"
           "                   [--device-output FILE.wav] [--option N=V]... [--block FRAMES]\n"
           "                   [--record FILE.wav] [--mono-input N] [--dtmf KEYS[,MS[,AT]]]\n"
           "                   [--talkback S=V]... [--stats] [--record-template T] [--record-mode N]\n"
           "                   [--play FILE.wav|LIST.lpl] [--events]\n"
           "       vexa-engine --convert FILE [--record FOLDER/any.wav]\n"
           "       vexa-engine --stations FILE.csv --station NAME [--register] [--call URI | --answer]\n"
           "                   [--hangup-after S] [--rtp-port N] [--sip-port N] [--local-ip ADDR]\n"
           "                   [--sip-timeout S] [--events] [--input FILE.wav] [--output FILE.wav]\n"
           "                   [--option N=V]... [--stats]\n"
           "Runs a station through the controller as the console drives it, on a virtual audio\n"
           "device that plays the input (silence without one) in real time (--pace N: N times\n"
           "real time; --fast: at once). With --events, in every run, each call-state report of\n"
           "the controller is printed as \"CODE<TAB>TEXT\", each connection LED state as\n"
           "\"led<TAB>STATE\" and each message box as \"box<TAB>TITLE<TAB>TEXT\". --mono-input sets how a\n"
           "two-channel input feeds a mono stream (2 right, 3 average, else left). --dtmf sends\n"
           "DTMF keys (1-9, *, 0, #) of MS ms (default 100) with MS ms between them, the first\n"
           "at AT seconds (default 0.5).\n"
           "--record FILE.wav records through the controller's recorder as a broadcast WAVE\n"
           "file (24 bits) named by --record-template T (default \"%b\": FILE.wav itself; %b is\n"
           "its base name) in the folder of FILE.wav, in record mode --record-mode N (else\n"
           "--option 8=N); mode 5 writes \".out\" and \".in\" (the play-out) files; it prints\n"
           "recorded=PATH. --play plays a WAVE file or \".lpl\" playlist (whole) into the\n"
           "stream from its start (without --seconds or --input, in a run that neither sends\n"
           "nor listens, the session lasts as long as the playback).\n"
           "A run with neither --send-to nor --listen runs through the controller: the call\n"
           "button on without a connection (nothing is sent). Without --stations a run takes\n"
           "the default station (plain RTP, codec 0, mono, 44.1 kHz).\n"
           "--convert imports an MP3/MP2 or WAVE file into the folder of --record (or the\n"
           "current folder) and prints converted=PATH.\n"
           "--output FILE.wav gets what the play-out entry returns, --device-output FILE.wav the\n"
           "block the output device plays (monitor, received audio, file and tones). --talkback\n"
           "S=V calls SetTalkback(V) once the play-out has reached S seconds.\n"
           "A plain RTP station's receive (--listen) runs through the controller. Without\n"
           "--send-to the station's server is \":PORT\": Connect binds PORT, the first sender\n"
           "the engine takes is adopted and gets the station's stream (from --input, silence\n"
           "without one) back; with --send-to HOST:PORT (the same port) the station sends\n"
           "there from PORT and takes what comes back from HOST. The virtual device plays in\n"
           "blocks of --block frames, a jitter buffer of --option 16 is the station's,\n"
           "--output gets what the play-out entry returns and --device-output what the device\n"
           "plays. Datagrams from senders other than the stream's are dropped (--stats:\n"
           "datagrams_foreign).\n"
           "A station's send (--send-to without --listen) runs through\n"
           "the controller for every kind but SIP, Icecast and Shoutcast: HOST:PORT is the\n"
           "station's server, Connect does what it does for the kind (binds the station's port\n"
           "and starts the stream; a multicast receiver joins the group; SRT and web stations\n"
           "send no UDP datagram), the call button switches the audio on, and the input plays\n"
           "once on a virtual device at the input's rate with buffers of --block frames; a\n"
           "refused server ends it with the controller's text.\n"
           "Refused: a SIP station's stream sent or received without --register, --call or\n"
           "--answer, --listen on a station that is not plain RTP, --listen with --send-to\n"
           "on another port, and a receive with a --block its device does not take (16 to\n"
           "4096) or an --input at another rate than the station's.\n"
           "In these runs and in one without a connection, a --dtmf key starts just before the\n"
           "capture block in which it is due and --talkback acts from the block after the one\n"
           "that reached its time.\n"
           "A SIP station's session runs through the controller, as the console drives it:\n"
           "Connect registers (--register), the call button calls URI (--call) or takes the first\n"
           "incoming call (--answer) and hangs up, and the call state is polled every 100 ms. The\n"
           "SIP agent listens on --sip-port (default: a free port) of --local-ip (default: the\n"
           "address the routing table gives) and, once it takes calls (registered), prints where\n"
           "as \"sip_address=sip:HOST:PORT\".\n"
           "The input (repeated) plays on a virtual device whose output goes to --output (or\n"
           "--device-output); once the call is up it prints the negotiated media (\"call_up=1\",\n"
           "\"peer_address=\", \"send_codec=\", ...). The call ends when the peer hangs up or after\n"
           "--hangup-after seconds (\"call_ended=peer|hangup\"). --stats adds the datagrams sent\n"
           "and received by RTP payload type.\n"
           "An Icecast or Shoutcast station's stream runs through the controller: Connect logs in\n"
           "to the station's server with its Mount, User and Password, the call button switches\n"
           "the audio on, and the input plays once, in real time, on a virtual device at the\n"
           "station's rate (--fast, --pace, --block, --send-to, --listen, output files, --record,\n"
           "--play, --dtmf, --talkback and --mono-input do not apply to it). A refused login ends\n"
           "it with \"cannot stream to SERVER: \" and the controller's text, a connection that\n"
           "breaks at once with \"the stream to SERVER broke: \". --stats prints the captured\n"
           "frames, the stream's format and \"stream_status=\" (0 streaming, 1 idle, negative:\n"
           "broken).\n";
}

bool ParseEngineDriverOptions(int argc, char** argv, EngineDriverOptions& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = arg + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--fast") {
            out.fast = true;
        } else if (arg == "--stats") {
            out.stats = true;
        } else if (arg == "--stations") {
            if (!(v = value("a file"))) return false;
            out.stationsFile = v;
        } else if (arg == "--station") {
            if (!(v = value("a station name"))) return false;
            out.stationName = v;
        } else if (arg == "--input") {
            if (!(v = value("a WAVE file"))) return false;
            out.inputFile = v;
        } else if (arg == "--send-to") {
            if (!(v = value("HOST:PORT"))) return false;
            out.sendTo = v;
        } else if (arg == "--listen") {
            if (!(v = value("a port"))) return false;
            if (!parseInt(v, 1, kMaxPort, out.listenPort)) {
                error = std::string("bad --listen port (1..65535): ") + v;
                return false;
            }
        } else if (arg == "--output") {
            if (!(v = value("a WAVE file"))) return false;
            out.outputFile = v;
        } else if (arg == "--device-output") {
            if (!(v = value("a WAVE file"))) return false;
            out.deviceOutputFile = v;
        } else if (arg == "--talkback") {
            if (!(v = value("S=V"))) return false;
            std::pair<double, int> at;
            if (!parseTalkback(v, at)) {
                error = std::string("bad --talkback (S=V, V -1, 0 or 1): ") + v;
                return false;
            }
            out.talkback.push_back(at);
        } else if (arg == "--seconds") {
            if (!(v = value("a number of seconds"))) return false;
            if (!parseSeconds(v, out.seconds)) {
                error = std::string("bad --seconds value: ") + v;
                return false;
            }
        } else if (arg == "--option") {
            if (!(v = value("N=V"))) return false;
            std::pair<int, int> option;
            if (!parseOption(v, option)) {
                error = std::string("bad --option (N=V, N 0..23): ") + v;
                return false;
            }
            out.options.push_back(option);
        } else if (arg == "--record") {
            if (!(v = value("a WAVE file"))) return false;
            out.recordFile = v;
        } else if (arg == "--record-template") {
            if (!(v = value("a record-name template"))) return false;
            out.recordTemplate = v;
        } else if (arg == "--record-mode") {
            if (!(v = value("0, 1, 2, 4, 5 or 6"))) return false;
            if (!parseInt(v, 0, 6, out.recordMode) || out.recordMode == 3) {
                error = std::string("bad --record-mode (0, 1, 2, 4, 5 or 6): ") + v;
                return false;
            }
        } else if (arg == "--play") {
            if (!(v = value("a WAVE file or playlist"))) return false;
            out.playFile = v;
        } else if (arg == "--convert") {
            if (!(v = value("an audio file"))) return false;
            out.convertFile = v;
        } else if (arg == "--pace") {
            if (!(v = value("a factor"))) return false;
            if (!parseSeconds(v, out.pace) || out.pace < kMinPace || out.pace > kMaxPace) {
                error = std::string("bad --pace value (0.1..1000): ") + v;
                return false;
            }
        } else if (arg == "--mono-input") {
            if (!(v = value("0, 1, 2 or 3"))) return false;
            if (!parseInt(v, 0, kMaxMonoInputMode, out.monoInput)) {
                error = std::string("bad --mono-input value (0..3): ") + v;
                return false;
            }
        } else if (arg == "--dtmf") {
            if (!(v = value("KEYS[,MS[,AT]]"))) return false;
            if (!parseDtmf(v, out)) {
                error = std::string("bad --dtmf value (KEYS of 1-9*0#, MS 1..60000, AT seconds): ") + v;
                return false;
            }
        } else if (arg == "--block") {
            if (!(v = value("a frame count"))) return false;
            if (!parseInt(v, 1, kMaxBlockFrames, out.blockFrames)) {
                error = std::string("bad --block value (1..16384): ") + v;
                return false;
            }
        } else if (arg == "--events") {
            out.events = true;
        } else if (arg == "--register") {
            out.sipRegister = true;
        } else if (arg == "--answer") {
            out.answer = true;
        } else if (arg == "--call") {
            if (!(v = value("a URI"))) return false;
            out.callUri = v;
            if (out.callUri.empty()) {
                error = "--call needs a URI";
                return false;
            }
        } else if (arg == "--hangup-after") {
            if (!(v = value("a number of seconds"))) return false;
            if (!parseSeconds(v, out.hangupAfter)) {
                error = std::string("bad --hangup-after value: ") + v;
                return false;
            }
        } else if (arg == "--sip-timeout") {
            if (!(v = value("a number of seconds"))) return false;
            if (!parseSeconds(v, out.sipTimeout)) {
                error = std::string("bad --sip-timeout value: ") + v;
                return false;
            }
        } else if (arg == "--rtp-port") {
            if (!(v = value("a port"))) return false;
            if (!parseInt(v, 0, kMaxPort, out.rtpPort)) {
                error = std::string("bad --rtp-port value (0..65535): ") + v;
                return false;
            }
        } else if (arg == "--sip-port") {
            if (!(v = value("a port"))) return false;
            if (!parseInt(v, 0, kMaxPort, out.sipPort)) {
                error = std::string("bad --sip-port value (0..65535): ") + v;
                return false;
            }
        } else if (arg == "--local-ip") {
            if (!(v = value("an IPv4 address"))) return false;
            out.localIp = v;
        } else {
            error = "unknown argument: " + arg;
            return false;
        }
    }
    if (out.help) return true;
    if (out.stationsFile.empty() != out.stationName.empty()) {
        error = "--stations and --station go together";
        return false;
    }
    if (out.sipMode()) {
        if (!out.callUri.empty() && out.answer) {
            error = "--call and --answer exclude each other";
            return false;
        }
        if (out.stationsFile.empty()) {
            error = "a SIP call needs --stations and --station";
            return false;
        }
        if (!out.sendTo.empty()) {
            error = "--send-to has no meaning for a SIP call: the media go to the negotiated address";
            return false;
        }
        if (out.listenPort > 0) {
            error = "--listen has no meaning for a SIP call: the media arrive on --rtp-port";
            return false;
        }
        if (out.fast) {
            error = "--fast has no meaning for a SIP call: its media run in real time";
            return false;
        }
        // The call runs on the controller's devices and recorder: the capture
        // feed's own settings have no meaning there.
        const std::pair<bool, const char*> feedOnly[] = {
            {!out.recordFile.empty(), "--record"},       {!out.recordTemplate.empty(), "--record-template"},
            {out.recordMode >= 0, "--record-mode"},      {!out.playFile.empty(), "--play"},
            {!out.talkback.empty(), "--talkback"},       {!out.dtmfKeys.empty(), "--dtmf"},
            {out.monoInput != 0, "--mono-input"},        {out.pace != 1.0, "--pace"},
            {out.seconds >= 0, "--seconds"},             {out.blockFrames != kDriverDefaultBlockFrames, "--block"},
        };
        for (const auto& [given, name] : feedOnly) {
            if (given) {
                error = std::string(name) + " has no meaning for a SIP call: it runs on the controller's devices";
                return false;
            }
        }
        if (!out.outputFile.empty() && !out.deviceOutputFile.empty()) {
            error = "--output and --device-output name one file in a SIP call: what the output device plays";
            return false;
        }
        return true;
    }
    if (out.sipPort > 0) {
        error = "--sip-port has meaning only for a SIP call (--register, --call or --answer)";
        return false;
    }
    if (out.inputFile.empty() && out.seconds < 0 && out.playFile.empty() && out.convertFile.empty()) {
        error = "without --input, --seconds is needed";
        return false;
    }
    return true;
}
