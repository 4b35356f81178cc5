// The stream formats the benchmarks against GStreamer send and receive,
// each as our station (a station CSV for tools/vexa-engine) and as the
// equivalent GStreamer pipeline pieces; and how the driver and a
// gst-launch-1.0 pipeline are started. Plain functions and constant data;
// used from the benchmark's thread only.
#pragma once

#include <string>
#include <sys/resource.h>
#include <vector>

#include "EngineDriverOptions.h"

namespace benchpeer {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// The device period our driver plays and captures in (its default block);
// a peer paced like a device runs its audio in buffers of this length.
constexpr int kDevicePeriodFrames = kDriverDefaultBlockFrames;
// How much audio the controller has the receive path decode ahead of
// play-out (its decode-ahead lead), in ms.
constexpr int kDecodeAheadLeadMs = 20;

struct StreamFormat {
    const char* name;        // case and station name
    const char* codec;       // our station CSV's Encoder column
    int bitrate;             // bit/s
    // GStreamer: raw audio in -> RTP out, and RTP caps + depayload/decode
    // -> raw audio out (pipeline text, elements joined by "!").
    const char* gstEncode;
    const char* gstRtpCaps;
    const char* gstDecode;
    int packetFrames;      // frames per packet of our send path
    int codecDelayFrames;  // encoder plus decoder delay of the codec
};

// Whether a GStreamer pipeline takes and gives its raw audio as it comes
// (a file read as fast as the sink syncs, a file written as fast as the
// decoder delivers) or paced like a device: in buffers of one device
// period, each released at its time.
enum class Pacing { AsItComes, Device };

// L16, Opus 128 kbit/s and MP2 256 kbit/s, stereo 48 kHz.
const StreamFormat& L16Format();
const StreamFormat& OpusFormat();
const StreamFormat& Mp2Format();

// Path of the built tools/vexa-engine.
std::string DriverPath();

// Writes a station list holding the format as an RTP station named
// format.name, and a receive-only RTP station ("No encoding") named
// ReceiveOnlyStation(format); returns its path.
std::string ReceiveOnlyStation(const StreamFormat& format);
std::string WriteStation(const std::string& dir, const StreamFormat& format);

// gst-launch-1.0 arguments: the input WAVE file sent in real time to
// 127.0.0.1:port, and the stream on the port played into outputWav after a
// jitter buffer of jitterMs (run with -e and ended by SIGINT).
std::vector<std::string> GstSender(const StreamFormat& format, const std::string& inputWav, int port, Pacing pacing);
std::vector<std::string> GstReceiver(const StreamFormat& format, int port, int jitterMs, const std::string& outputWav,
                                     Pacing pacing);

// Packets our receive path keeps decoded ahead of play-out for a stream of
// packetFrames-frame packets, and their length in ms: the lead over the
// packet length, 3 at least and 64 at most.
int DecodeAheadPackets(int packetFrames);
double DecodeAheadMs(int packetFrames);
// Packets our receive path holds for a fixed jitter buffer of jitterMs
// (no dynamic part) before it decodes: the buffer over the packet length.
int LatencyPackets(int packetFrames, int jitterMs);

// User plus system CPU seconds and peak resident memory of a reaped process.
double CpuSeconds(const rusage& usage);
double PeakMegabytes(const rusage& usage);

}  // namespace benchpeer
