// The fade-in and fade-out of a render job: a gain table of at most 65,536
// entries over the fade's length, linear, quadratic or in dB (-60 dB to 0).
#pragma once

#include <cstdint>
#include <vector>

struct PublishFade {
    uint32_t length = 0;    // frames; 0 = no fade
    int shift = 0;          // position >> shift indexes the table
    std::vector<uint32_t> table;
    int64_t position = 0;
    bool started = false;   // fade-out: its first block was met

    // Sets up the fade of the fade word (type in bits 24-31, ms in 0-23).
    void Init(int32_t word, int sourceRate);
    bool active() const { return length > 0; }
    // samples x table[position >> shift] / length for one frame.
    void ApplyFrame(int32_t* frame, int channels) const;
};

// Fades `frames` frames in while the fade-in's position is below its
// length; the position advances per frame. Returns the frames it touched.
int FadeInBlock(PublishFade* fade, int32_t* samples, int frames, int channels);

// The fade-out of a render that starts at frame `start` of the render:
// for a block of `frames` frames that begins at render frame `before`, the
// frames from `start` on fall with the position, which starts at the fade's
// length and stays at 1 once it gets there.
void FadeOutBlock(PublishFade* fade, int32_t* samples, int frames, int channels, int64_t before, int64_t start);
