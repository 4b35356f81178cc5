// The streaming client's rule for a server that takes no more, on a clock
// the test moves, and the buffers it keeps small for that.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shoutliveness.h"

namespace {

// One send as the client sees it: when, the bytes the socket took so far,
// the bytes waiting in the queue, and whether the connection counts as lost.
struct Send {
    int64_t atMs;
    uint64_t written;
    size_t queued;
    bool lost;
};

struct Case {
    const char* what;
    std::vector<Send> sends;
};

}  // namespace

TEST(ShoutLiveness, ANoProgressOfTenSecondsWhileDataWaitsIsLost) {
    const int64_t t = ShoutLiveness::kNoProgressMs;
    const Case cases[] = {
        {"every block taken at once", {{0, 400, 0, false}, {t, 800, 0, false}, {3 * t, 1200, 0, false}}},
        {"nothing waits, nothing taken (an idle stream)", {{0, 0, 0, false}, {2 * t, 0, 0, false}}},
        {"a queue that drains slowly",
         {{0, 400, 300, false}, {t - 1, 401, 300, false}, {2 * t - 2, 402, 300, false}, {3 * t, 403, 0, false}}},
        {"a queue that waits a moment less than the time", {{0, 400, 300, false}, {t - 1, 400, 300, false}}},
        {"a queue that waits the whole time", {{0, 400, 300, false}, {t / 2, 400, 700, false}, {t, 400, 900, true}}},
        {"taken again just in time, then stuck",
         {{0, 400, 300, false}, {t - 1, 500, 300, false}, {2 * t - 2, 500, 300, false}, {2 * t - 1, 500, 300, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShoutLiveness liveness;
        liveness.start(0);
        for (const Send& s : c.sends) {
            SCOPED_TRACE(s.atMs);
            EXPECT_EQ(liveness.stalled(s.written, s.queued, s.atMs), s.lost);
        }
    }
}

TEST(ShoutLiveness, AStartForgetsTheLastConnection) {
    ShoutLiveness liveness;
    liveness.start(0);
    EXPECT_FALSE(liveness.stalled(400, 300, 0));
    liveness.start(ShoutLiveness::kNoProgressMs * 5);
    EXPECT_FALSE(liveness.stalled(400, 300, ShoutLiveness::kNoProgressMs * 5));
    EXPECT_FALSE(liveness.stalled(400, 300, ShoutLiveness::kNoProgressMs * 6 - 1));
    EXPECT_TRUE(liveness.stalled(400, 300, ShoutLiveness::kNoProgressMs * 6));
}

// The socket's buffer holds about a second and the queue about four of the
// stream, so that a server that stopped shows soon after its own buffer
// filled; streams of a low or unknown rate keep a floor.
TEST(ShoutLiveness, BuffersFollowTheBitrate) {
    EXPECT_EQ(ShoutLiveness::sendBuffer(128000), 16000);
    EXPECT_EQ(ShoutLiveness::queueLimit(128000), 64000u);
    EXPECT_EQ(ShoutLiveness::sendBuffer(320000), 40000);
    EXPECT_EQ(ShoutLiveness::queueLimit(320000), 160000u);
    EXPECT_EQ(ShoutLiveness::sendBuffer(32000), ShoutLiveness::kMinSendBufferBytes);
    EXPECT_EQ(ShoutLiveness::queueLimit(24000), static_cast<size_t>(ShoutLiveness::kMinQueueBytes));
    EXPECT_EQ(ShoutLiveness::sendBuffer(0), ShoutLiveness::sendBuffer(ShoutLiveness::kDefaultBitrate));
    EXPECT_EQ(ShoutLiveness::queueLimit(-5), ShoutLiveness::queueLimit(ShoutLiveness::kDefaultBitrate));
}
