/*
 * Applies volume ramps to interleaved 32-bit samples. Init turns a packed word into a length in
 * frames and a table of gains, which ApplyFrame divides by that length. FadeInBlock moves the
 * shared position up and FadeOutBlock moves it down, so Init has to come first.
 */
#include "PublishFade.h"

#include <cmath>

#include "initpublish.h"

namespace {

constexpr uint32_t kTableLimit = 65536;
constexpr float kMsPerSecond = 1000.0f;
constexpr float kDbRange = 60.0f;
constexpr double kDbPerDecade = 20.0;
constexpr float kMaxLength = 4294967040.0f;  // largest float below 2^32

}  // namespace

void PublishFade::Init(int32_t word, int sourceRate) {
    const int type = static_cast<int>(static_cast<uint32_t>(word) >> PUBLISH_FADE_TYPE_SHIFT);
    const float ms = static_cast<float>(word & PUBLISH_FADE_MS_MASK);
    const float frames = static_cast<float>(sourceRate) * ms / kMsPerSecond;
    // Converting a float outside the range of uint32_t is undefined, hence the clamp.
    length = frames <= 0.0f ? 0 : frames >= kMaxLength ? static_cast<uint32_t>(kMaxLength) : static_cast<uint32_t>(frames);
    position = 0;
    started = false;
    table.clear();
    shift = 0;
    if (length == 0) return;
    while ((length >> shift) >= kTableLimit) ++shift;
    // A length of 96000 gives shift 1 and 48001 entries; the extra one covers position == length.
    const uint32_t entries = (length >> shift) + 1;
    table.resize(entries);
    const float len = static_cast<float>(length);
    const float count = static_cast<float>(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const float fi = static_cast<float>(i);
        double value;
        if (type == PUBLISH_FADE_QUADRATIC) {
            value = len * fi * fi / (count * count);
        } else if (type == PUBLISH_FADE_DB) {
            // The ramp starts at -60 dB, a thousandth of full volume.
            const float e = fi * kDbRange / count - kDbRange;
            value = static_cast<double>(length) * std::pow(10.0, static_cast<double>(e) / kDbPerDecade);
        } else {
            value = fi * len / count;
        }
        table[i] = static_cast<uint32_t>(value);
    }
}

void PublishFade::ApplyFrame(int32_t* frame, int channels) const {
    const int64_t gain = table[static_cast<size_t>(position >> shift)];
    for (int c = 0; c < channels; ++c) frame[c] = static_cast<int32_t>(frame[c] * gain / static_cast<int64_t>(length));
}

int FadeInBlock(PublishFade* fade, int32_t* samples, int frames, int channels) {
    int f = 0;
    for (; f < frames && fade->position < fade->length; ++f, ++fade->position)
        fade->ApplyFrame(samples + static_cast<int64_t>(f) * channels, channels);
    // Less than frames means the ramp ended inside this block.
    return f;
}

void FadeOutBlock(PublishFade* fade, int32_t* samples, int frames, int channels, int64_t before, int64_t start) {
    if (!fade->active() || before + frames <= start) return;
    // With before 1000 and start 1200, the fade begins at frame 200 of the block.
    int64_t first = start - before;
    if (first < 0) first = 0;
    if (!fade->started) {
        fade->started = true;
        fade->position = fade->length;
    }
    for (int64_t f = first; f < frames; ++f) {
        // Position stops at 1, so frames after the ramp keep its lowest step.
        if (fade->position > 1) --fade->position;
        fade->ApplyFrame(samples + f * channels, channels);
    }
}
