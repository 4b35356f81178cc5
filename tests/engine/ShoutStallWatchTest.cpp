// The hanging-server watch of the streaming client on sequences of TCP
// readings, 250 ms apart, at 16 kB/s: a reading server (its window at full
// size, dipping for a reading at most, growing as the system tunes it) and
// a short pause never count; a server whose window stays below its full
// size while its kernel still takes data, and a host that acknowledges
// nothing, count once the watch's times have passed.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "shoutstall.h"

namespace {

constexpr int64_t kStepMs = ShoutStallWatch::kSampleMs;
constexpr uint64_t kBytesPerStep = 4000;
constexpr uint32_t kFull = 133120;

struct Case {
    const char* name;
    // The reading at step i; the watch is fed 80 steps (20 s).
    std::function<ShoutStallWatch::Sample(int)> reading;
    int stalledAtStep;  // -1: never
};

ShoutStallWatch::Sample taking(uint64_t acked, uint32_t window) {
    ShoutStallWatch::Sample s;
    s.acked = acked;
    s.window = window;
    s.windowKnown = true;
    s.waiting = true;
    return s;
}

}  // namespace

TEST(ShoutStallWatch, TellsAHangingServerFromAReadingOne) {
    // The window of a hung server falls from step 20 on by a reading's worth.
    auto falling = [](int i) { return i < 20 ? kFull : kFull - 1024u * uint32_t(i - 19); };
    const Case cases[] = {
        {"reading", [](int i) { return taking(kBytesPerStep * i, kFull); }, -1},
        {"reading, a dip caught now and then",
         [](int i) { return taking(kBytesPerStep * i, i % 7 == 3 ? kFull - 1024 : kFull); }, -1},
        {"reading, the window growing", [](int i) { return taking(kBytesPerStep * i, i < 30 ? 65536 : kFull); }, -1},
        {"a pause of a second and a half",
         [&](int i) { return taking(kBytesPerStep * i, i >= 20 && i < 26 ? falling(i) : kFull); }, -1},
        {"hung, its kernel taking data", [&](int i) { return taking(kBytesPerStep * i, falling(i)); },
         20 + int(ShoutStallWatch::kClosingMs / kStepMs) - 1},
        {"gone, nothing acknowledged", [](int i) { return taking(kBytesPerStep * (i < 20 ? i : 20), kFull); },
         20 + int(ShoutStallWatch::kStallMs / kStepMs)},
        {"idle, nothing waiting",
         [](int) {
             ShoutStallWatch::Sample s = taking(1000, kFull);
             s.waiting = false;
             return s;
         },
         -1},
        {"no window told, hung", [&](int i) {
             ShoutStallWatch::Sample s = taking(kBytesPerStep * i, falling(i));
             s.windowKnown = false;
             s.window = 0;
             return s;
         },
         -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ShoutStallWatch watch;
        int stalledAt = -1;
        for (int i = 0; i < 80 && stalledAt < 0; ++i)
            if (watch.take(k.reading(i), 1000 + i * kStepMs)) stalledAt = i;
        EXPECT_EQ(stalledAt, k.stalledAtStep);
    }
}
