// The payload formats a call receives: the set the agent replaces and the
// receive path asks, by type, with and without its lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ReceivedFormats.h"

namespace {

sipmedia format(int payloadType, const char* name) {
    sipmedia m{};
    m.payloadType = payloadType;
    m.clockRate = 8000;
    std::strcpy(m.encodingName, name);
    return m;
}

}  // namespace

// A peer's list with repeats and numbers outside 0..127 among more formats
// than the set holds: the set keeps the first RECEIVED_FORMATS_MAX distinct
// valid types in their order (a repeat or a bad number takes no place of a
// later format), each with the first description given for it; takes()
// and find() agree on every type, and a new list replaces the old one
// whole.
TEST(ReceivedFormats, KeepsTheFirstDistinctValidTypes) {
    const std::vector<sipmedia> given = {
        format(0, "PCMU"),  format(0, "again"), format(128, "beyond"), format(-1, "none"), format(8, "PCMA"),
        format(8, "again"), format(9, "G722"),  format(96, "opus"),    format(97, "L24"),  format(98, "L16"),
        format(99, "MPA"),  format(100, "a"),   format(127, "b"),      format(101, "c"),   format(102, "too many"),
    };
    const std::vector<int> kept = {0, 8, 9, 96, 97, 98, 99, 100, 127, 101};
    ASSERT_EQ(kept.size(), static_cast<size_t>(RECEIVED_FORMATS_MAX));
    ReceivedFormats set;
    set.replace(given.data(), static_cast<int>(given.size()));
    const auto typesOf = [&set] {
        const ReceivedFormats::Snapshot now = set.snapshot();
        std::vector<int> types;
        for (int i = 0; i < now.count; ++i) types.push_back(now.entries[i].payloadType);
        return types;
    };
    EXPECT_EQ(typesOf(), kept);
    for (int type = -2; type <= 130; ++type) {
        SCOPED_TRACE(type);
        sipmedia found = format(-7, "untouched");
        const bool listed = std::find(kept.begin(), kept.end(), type) != kept.end();
        EXPECT_EQ(set.takes(type), listed);
        EXPECT_EQ(set.find(type, &found), listed);
        if (!listed) {
            EXPECT_STREQ(found.encodingName, "untouched");
        }
    }
    sipmedia found{};
    ASSERT_TRUE(set.find(8, &found));
    EXPECT_STREQ(found.encodingName, "PCMA") << "the first description of a repeated type";

    const sipmedia answer[] = {format(8, "PCMA")};
    set.replace(answer, 1);
    for (int type : kept) EXPECT_EQ(set.takes(type), type == 8) << type;
    EXPECT_EQ(typesOf(), std::vector<int>{8});
    set.clear();
    EXPECT_FALSE(set.takes(8));
    EXPECT_FALSE(set.find(8, nullptr));
    EXPECT_TRUE(typesOf().empty());
}
