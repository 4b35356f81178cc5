#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CZuzeLib.h"
#include "EditorFixture.h"
#include "FileToPublish.h"

namespace {

std::vector<FileToPublish> records(std::initializer_list<int> channels) {
    std::vector<FileToPublish> list;
    for (int c : channels) {
        FileToPublish r;
        std::memset(&r, 0, sizeof r);
        r.channels = c;
        list.push_back(r);
    }
    return list;
}

TEST(RenderChannels, ListsThatAgreeNeedNoQuestion) {
    vexatest::testApplication();
    BoxWatcher boxes;
    EXPECT_EQ(0, CZuzeLib::CheckChannels(nullptr, 3));
    auto one = records({1});
    EXPECT_EQ(0, CZuzeLib::CheckChannels(one.data(), 0));
    EXPECT_EQ(1, CZuzeLib::CheckChannels(one.data(), 1));
    auto stereo = records({2, 2, 2});
    EXPECT_EQ(2, CZuzeLib::CheckChannels(stereo.data(), 3));
    EXPECT_TRUE(boxes.titles.isEmpty());
}

TEST(RenderChannels, MixedListsAskForMonoOrStereo) {
    vexatest::testApplication();
    auto mixed = records({1, 2});
    const struct {
        const char* press;
        int expected;
    } answers[] = {{"Mono", 1}, {"Stereo", 2}, {"", 0}};
    for (const auto& a : answers) {
        BoxWatcher boxes(a.press);
        EXPECT_EQ(a.expected, CZuzeLib::CheckChannels(mixed.data(), 2)) << a.press;
        ASSERT_EQ(1, boxes.titles.size());
        EXPECT_EQ("Mixed mono/stereo", boxes.titles[0]);
        EXPECT_EQ("Playlist contains mono and stereo files. Do you want to render to a mono or stereo file ?",
                  boxes.texts[0]);
    }
}

}  // namespace

#include "EditFadeWord.h"
#include "initpublish.h"

namespace {

TEST(EditFadeWord, LengthInMillisecondsClampedToItsField) {
    const struct {
        int type;
        int64_t frames;
        int rate;
        uint32_t ms;
    } cases[] = {
        {0, 48000, 48000, 1000},
        {2, 47999, 48000, 999},                       // whole milliseconds, rounded down
        {1, 44100LL * 16777, 44100, 16777000},
        {2, 48000LL * 16777216 / 1000 + 48, 48000, 0xFFFFFF},  // just over the field
        {1, 48000LL * 5 * 3600, 48000, 0xFFFFFF},     // five hours
    };
    for (const auto& c : cases) {
        const uint32_t word = static_cast<uint32_t>(EditFadeWord(c.type, c.frames, c.rate));
        EXPECT_EQ(c.ms, word & PUBLISH_FADE_MS_MASK) << c.frames;
        EXPECT_EQ(static_cast<uint32_t>(c.type), word >> PUBLISH_FADE_TYPE_SHIFT) << c.frames;
    }
}

}  // namespace
