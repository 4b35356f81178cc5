// How the capture entry builds the stream from the device channels: the
// fixed channel arrangement, the routing table, and the mono pre-fade-listen
// sum of chosen device or auxiliary channels.
#pragma once

#include <cstdint>

class MixLevels;
class PreProcessor;

// Routing table entries: source kind in bits 24-31, source channel in bits
// 16-23, mask of the stream channels that receive it in bits 0-7. The
// table ends with 0.
enum : int32_t {
    ROUTE_KIND_SHIFT = 24,
    ROUTE_CHANNEL_SHIFT = 16,
    ROUTE_BYTE_MASK = 0xFF,
    ROUTE_STREAM_CHANNELS = 8,   // stream channels a mask can name
    ROUTE_KIND_AUX = 1,
    ROUTE_KIND_DEVICE = 2,
    // PFL source codes: base + channel number.
    PFL_AUX_BASE = 256,
    PFL_DEVICE_BASE = 512,
    PFL_CODE_RANGE = 256,
};

// `frames` frames of s source channels into d stream channels: equal counts
// copy; one channel goes to the first two stream channels (to both of a
// stereo stream); two channels into one follow the mono input mode of
// `mono`; otherwise the first channels are taken and missing ones are
// silent.
void ArrangeChannels(const int32_t* source, int32_t* destination, int s, int d, int frames,
                     const PreProcessor& mono);

// The sources the routing table reads.
struct RouteSources {
    const int32_t* device;
    int deviceChannels;
    const int32_t* aux;  // may be null while the auxiliary input is off
    int auxChannels;
};

// Zeroes `frames` frames of `channels` stream channels, adds every routed
// source channel (shifted right by 8) to the stream channels its mask names,
// limits the sums with the envelope and shifts them back. Entries naming
// channels the source or the stream does not have are skipped.
void RouteToStream(const int32_t* table, const RouteSources& from, int32_t* stream, int channels,
                   int frames, int32_t* envelope);

// Adds the channels of `source` that the PFL list names with codes
// kindBase + n (n below sourceChannels), each shifted right by 8, into the
// mono sum `pfl` (one value per frame).
void AddChannelsToPFL(const MixLevels& levels, const int32_t* source, int sourceChannels, int frames,
                      int kindBase, int32_t* pfl);
