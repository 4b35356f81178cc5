/*
 * Runs the editor's edit actions on generated sine files and compares the file on disk afterwards
 * with a copy taken before the edit: sample by sample where audio must survive untouched, by level
 * where it is faded or rescaled. Most tests build an Opened, select a range in milliseconds, call
 * the action directly and read both files back from disk; the path stays the same because an edit
 * replaces the file in place. The insert test carries copied audio from one file to another inside
 * one editor. The level tests move the slider first, since accepting works on its pending value.
 */
#include <gtest/gtest.h>

#include <QSlider>
#include <QToolButton>
#include <cmath>

#include "EditorFixture.h"
#include "Envelope.h"
#include "PeerProcess.h"
#include "WaveFiles.h"
#include "slideback.h"

namespace {

// The test files are 16-bit stereo with interleaved samples, so second t begins at samples[t *
// kRate * 2] and t seconds of audio take t * kRate * 4 bytes.
constexpr int kRate = 48000;

// Members are destroyed in reverse order, so edit goes first, while env still exists.
struct Opened {
    EditorEnv env;
    std::string path;
    std::string before;  // the file as the editor opened it
    std::unique_ptr<Edit> edit;
    explicit Opened(double gainDb = 0, double seconds = 10) {
        path = env.file("t.wav");
        makeSine(path, seconds, 1000, gainDb);
        edit = openEditor(path);
        // Copied only after opening, because reading a file can add a level overview to it. A copy
        // made earlier could differ from a file that no edit has touched.
        before = copyOf(path, env.file("before.wav"));
    }
};

// Takes a ratio of magnitudes: 1 gives 0 dB and 0.5 about -6 dB. Zero gives minus infinity, so
// callers sort out silent samples first.
double dB(double ratio) { return 20.0 * std::log10(ratio); }

// Widened to int before the absolute value, so that -32768 counts as 32768. A wave without samples
// gives 0.
int peak(const PyWave& w) {
    int p = 0;
    for (int16_t s : w.samples) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

// The panel counts in units of 20 ms, 50 to the second, so the 9 s left show as a total of 450.
TEST(EditOperations, DeleteKeepsEverythingOutsideTheCut) {
    Opened o;
    selectMs(*o.edit, 2000, 3000);
    o.edit->on_DelAction();
    EXPECT_NEAR(9.0, soxiSeconds(o.path), 1e-6);
    const std::string bytes = vexatest::readFile(o.path);
    // Stops here on a short file, since substr(36, 4) throws when the string ends before position
    // 36.
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ("data", bytes.substr(36, 4));  // the audio follows a 44-byte header
    const PyWave before = readWithPython(o.before);
    const PyWave after = readWithPython(o.path);
    ASSERT_TRUE(before.ok && after.ok);
    ASSERT_EQ(9L * kRate, after.frames);
    // Both are sample counts, not frames: cut is 2 s = 192000 and gap is 1 s = 96000. The result
    // from sample 192000 on must therefore match the source from 288000 on.
    const size_t cut = 2 * kRate * 2;
    const size_t gap = 1 * kRate * 2;
    EXPECT_TRUE(std::equal(after.samples.begin(), after.samples.begin() + cut, before.samples.begin()));
    EXPECT_TRUE(std::equal(after.samples.begin() + cut, after.samples.end(), before.samples.begin() + cut + gap));
    // The editor shows the result, enabled again and without progress.
    EXPECT_EQ(450, o.edit->env->total);
    EXPECT_TRUE(o.edit->isEnabled());
    EXPECT_EQ(0, o.edit->sliderback->progressTotal);
}

// With the selection at the very start nothing precedes the cut, so the result is one piece: its
// first sample is the source's sample 384000, 4 s in.
TEST(EditOperations, DeleteFromTheStartRendersTheRest) {
    Opened o;
    selectMs(*o.edit, 0, 4000);
    o.edit->on_DelAction();
    EXPECT_NEAR(6.0, soxiSeconds(o.path), 1e-6);
    const PyWave before = readWithPython(o.before);
    const PyWave after = readWithPython(o.path);
    EXPECT_TRUE(std::equal(after.samples.begin(), after.samples.end(), before.samples.begin() + 4 * kRate * 2));
}

// Guards that leave the file as it is: too short a result, the whole file
// cropped, an empty selection for a fade.
TEST(EditOperations, GuardsLeaveTheFileByteIdentical) {
    // op is a pointer to the slot, so one loop can call different actions on a newly opened
    // editor.
    struct Case {
        const char* name;
        int startMs;
        int endMs;
        void (Edit::*op)();
    } cases[] = {
        {"delete all but 50 ms", 0, 9950, &Edit::on_DelAction},
        {"delete all but 60 ms", 20, 9980, &Edit::on_DelAction},
        {"crop whole", 0, 10000, &Edit::on_CropAction},
        {"fade in empty", 2000, 2000, &Edit::on_FadeInAction},
        {"fade out empty", 2000, 2000, &Edit::on_FadeOutAction},
    };
    for (const Case& c : cases) {
        Opened o;
        selectMs(*o.edit, c.startMs, c.endMs);
        (o.edit.get()->*c.op)();
        EXPECT_TRUE(sameBytes(o.before, o.path)) << c.name;
        // A guard has to return before it records anything for undo, or undo would offer to take
        // back an edit that never happened.
        EXPECT_TRUE(o.edit->undoStack.items.isEmpty()) << c.name;
    }
}

TEST(EditOperations, CropKeepsTheSelection) {
    Opened o;
    selectMs(*o.edit, 1000, 3000);
    o.edit->on_CropAction();
    EXPECT_NEAR(2.0, soxiSeconds(o.path), 1e-6);
    const PyWave before = readWithPython(o.before);
    const PyWave after = readWithPython(o.path);
    EXPECT_TRUE(std::equal(after.samples.begin(), after.samples.end(), before.samples.begin() + kRate * 2));
}

// Gain of frame k of an N-frame fade-in, by type.
double fadeGain(int type, double x) {
    if (type == 0) return x;
    // The square falls off faster than type 0: half way through the fade the gain is 0.25 instead
    // of 0.5.
    if (type == 1) return x * x;
    return std::pow(10.0, (60.0 * x - 60.0) / 20.0);
}

// Starts are given in frames, and the range is always one second. Only the first channel is
// measured: index * 2 skips the second one.
void expectFade(const PyWave& source, size_t sourceStart, const PyWave& out, size_t outStart, int type,
                bool fadeOut) {
    const int n = kRate;  // 1000 ms
    int checked = 0;
    for (int k = 0; k < n; ++k) {
        // A fade-out is the fade-in run backwards: its first frame has x = 47999/48000 and its
        // last has 0, just as the first frame of a fade-in does.
        const double x = fadeOut ? static_cast<double>(n - 1 - k) / n : static_cast<double>(k) / n;
        const double g = fadeGain(type, x);
        const int s = source.samples[(sourceStart + k) * 2];
        const int o = out.samples[(outStart + k) * 2];
        // At a level of 300 an error of one step is about 0.03 dB, well within the 0.5 dB allowed.
        // The test also skips s = 0 and g = 0, which would otherwise lead to a division by zero or
        // the logarithm of zero.
        if (std::abs(s) * g < 300) continue;  // too near quantisation to measure
        ASSERT_NEAR(dB(g), dB(std::abs(o) / static_cast<double>(std::abs(s))), 0.5)
            << "type " << type << " frame " << k;
        ++checked;
    }
    // Without this, a silent source would skip each frame and pass with nothing measured.
    EXPECT_GT(checked, 1000);
}

// A fade-in also drops what lies before the selection: of 10 s with 2 to 3 s selected, 8 s remain
// and the fade starts at frame 0.
TEST(EditOperations, FadeInFollowsTheChosenCurve) {
    for (int type : {0, 1, 2}) {
        Opened o;
        o.edit->FadeType = type;
        selectMs(*o.edit, 2000, 3000);
        o.edit->on_FadeInAction();
        EXPECT_NEAR(8.0, soxiSeconds(o.path), 1e-6) << "type " << type;
        const PyWave before = readWithPython(o.before);
        const PyWave after = readWithPython(o.path);
        ASSERT_EQ(8L * kRate, after.frames);
        expectFade(before, 2 * kRate, after, 0, type, false);
        // After the fade the audio is the original's.
        EXPECT_TRUE(std::equal(after.samples.begin() + kRate * 2, after.samples.end(),
                               before.samples.begin() + 3 * kRate * 2));
    }
}

// The mirror case: audio after the selection goes, so fading 7 to 8 s leaves 8 s, the first 7 of
// them unchanged.
TEST(EditOperations, FadeOutEndsTheFileInTheFade) {
    Opened o;
    o.edit->FadeType = 0;
    selectMs(*o.edit, 7000, 8000);
    o.edit->on_FadeOutAction();
    EXPECT_NEAR(8.0, soxiSeconds(o.path), 1e-6);
    const PyWave before = readWithPython(o.before);
    const PyWave after = readWithPython(o.path);
    ASSERT_EQ(8L * kRate, after.frames);
    EXPECT_TRUE(std::equal(after.samples.begin(), after.samples.begin() + 7 * kRate * 2, before.samples.begin()));
    expectFade(before, 7 * kRate, after, 7 * kRate, 0, true);
}

TEST(EditOperations, InsertPutsTheClipAtTheCursor) {
    EditorEnv env;
    const std::string clipFile = env.file("clip.wav");
    makeSine(clipFile, 1, 440, -3);
    const std::string path = env.file("t.wav");
    makeSine(path, 10);
    auto edit = openEditor(clipFile);
    // No range is selected first, so the whole one-second clip is copied.
    edit->on_CopyAction();
    ASSERT_EQ(1, edit->copyStack.items.size());
    EXPECT_TRUE(edit->InsertAction->isVisible());
    const PyWave clip = readWithPython(clipFile);
    // The same editor moves on to the other file, so the copied clip has to outlive the switch.
    edit->newfileselected(QString::fromStdString(path), 0);
    const std::string before = copyOf(path, env.file("before.wav"));
    edit->env->cursor = 250;  // 5 s
    edit->on_InsertAction();
    EXPECT_NEAR(11.0, soxiSeconds(path), 1e-6);
    const PyWave original = readWithPython(before);
    const PyWave after = readWithPython(path);
    ASSERT_EQ(11L * kRate, after.frames);
    const size_t five = 5 * kRate * 2;
    const size_t one = kRate * 2;
    EXPECT_TRUE(std::equal(after.samples.begin(), after.samples.begin() + five, original.samples.begin()));
    EXPECT_TRUE(std::equal(clip.samples.begin(), clip.samples.end(), after.samples.begin() + five));
    EXPECT_TRUE(std::equal(after.samples.begin() + five + one, after.samples.end(), original.samples.begin() + five));
}

// From -12 dB a change of +6 lands at -6 dB. The slider then returns to 0 and the button is
// disabled, so the same change cannot be applied twice.
TEST(EditOperations, AcceptAppliesTheLevelWhenItDoesNotClip) {
    Opened o(-12);
    o.edit->sliderAdjustLevel->setValue(6);
    EXPECT_TRUE(o.edit->toolApplyLevel->isEnabled());
    o.edit->on_ApplyLevelAction();
    EXPECT_EQ(0, o.edit->sliderAdjustLevel->value());
    EXPECT_FALSE(o.edit->toolApplyLevel->isEnabled());
    const PyWave before = readWithPython(o.before);
    const PyWave after = readWithPython(o.path);
    ASSERT_EQ(before.frames, after.frames);
    EXPECT_NEAR(-6.0, dB(peak(after) / 32768.0), 0.1);
    EXPECT_NEAR(6.0, dB(static_cast<double>(peak(after)) / peak(before)), 0.1);
}

TEST(EditOperations, AcceptOnAPartReplacesOnlyThePartAndEmptiesTheClipboard) {
    Opened o(-12);
    selectMs(*o.edit, 0, 2000);
    o.edit->sliderAdjustLevel->setValue(-6);
    o.edit->on_ApplyLevelAction();
    EXPECT_TRUE(o.edit->copyStack.items.isEmpty());
    EXPECT_FALSE(o.edit->InsertAction->isVisible());
    const PyWave before = readWithPython(o.before);
    const PyWave after = readWithPython(o.path);
    ASSERT_EQ(before.frames, after.frames);
    PyWave head = after;
    // Cut down to the selected 2 s; otherwise peak would find the untouched -12 dB audio behind
    // them instead of the -18 dB part.
    head.samples.resize(2 * kRate * 2);
    EXPECT_NEAR(-18.0, dB(peak(head) / 32768.0), 0.2);
    EXPECT_TRUE(std::equal(after.samples.begin() + 2 * kRate * 2, after.samples.end(),
                           before.samples.begin() + 2 * kRate * 2));
}

// A sine at -3 dB raised by 6 would exceed full scale. At 0 there is no change to accept, and
// lowering cannot clip.
TEST(EditOperations, ALevelThatWouldClipKeepsAcceptDisabled) {
    Opened o(-3);
    o.edit->sliderAdjustLevel->setValue(6);
    EXPECT_FALSE(o.edit->toolApplyLevel->isEnabled());
    o.edit->sliderAdjustLevel->setValue(0);
    EXPECT_FALSE(o.edit->toolApplyLevel->isEnabled());
    o.edit->sliderAdjustLevel->setValue(-6);
    EXPECT_TRUE(o.edit->toolApplyLevel->isEnabled());
}

// Accept stays offered up to the last level that keeps every unit below
// 250 (-0.1 dB), and not one dB beyond it.
TEST(EditOperations, AcceptIsOfferedUpToTheClippingLimit) {
    for (double gain : {-3.0, -6.0, -9.0}) {
        SCOPED_TRACE(gain);
        Opened o(gain);
        ASSERT_NE(nullptr, o.edit->m_currentEntry);
        int loudest = 0;
        for (int i = 0; i < o.edit->m_currentEntry->levelCount; ++i)
            loudest = std::max(loudest, int(o.edit->m_currentEntry->levels[i]));
        // Also keeps the search below finite: with a loudest level of 0 no gain would ever reach
        // 250.
        ASSERT_GT(loudest, 20);
        // For a loudest level of 180, 2 dB gives 226 and 3 dB gives 254, so the limit is 3.
        int limit = 1;  // the first whole dB at which a unit reaches 250
        while (int(loudest * std::pow(10.0, limit / 20.0)) < 250) ++limit;
        // limit - 1 must be at least 1, because a slider at 0 disables the button for another
        // reason. The limit must also lie within the slider's range, as setValue would clamp it to
        // a lower level.
        ASSERT_GE(limit, 2);
        ASSERT_LE(limit, o.edit->sliderAdjustLevel->maximum());
        o.edit->sliderAdjustLevel->setValue(limit - 1);
        EXPECT_TRUE(o.edit->toolApplyLevel->isEnabled()) << "level " << loudest << " + " << limit - 1 << " dB";
        o.edit->sliderAdjustLevel->setValue(limit);
        EXPECT_FALSE(o.edit->toolApplyLevel->isEnabled()) << "level " << loudest << " + " << limit << " dB";
    }
}

TEST(EditOperations, PendingLevelWarnsBeforeRenderOrShare) {
    Opened o;
    EXPECT_TRUE(o.edit->testOnApplyLevel());
    o.edit->sliderAdjustLevel->setValue(3);
    BoxWatcher boxes;
    EXPECT_FALSE(o.edit->testOnApplyLevel());
    ASSERT_EQ(1, boxes.titles.size());
    EXPECT_EQ("Action needed", boxes.titles[0]);
    EXPECT_EQ("You have not applied the level-change yet", boxes.texts[0]);
}

TEST(EditOperations, ShareRenderWritesAWaveWithItsLevelOverview) {
    Opened o(-6, 2);
    const QString out = o.edit->convertAudioFileHelper(QString::fromStdString(o.env.file("share")), -1);
    ASSERT_EQ(QString::fromStdString(o.env.file("share.wav")), out);
    EXPECT_NEAR(2.0, soxiSeconds(out.toStdString()), 1e-6);
    const std::string bytes = vexatest::readFile(out.toStdString());
    EXPECT_NE(std::string::npos, bytes.find("levl"));
    // The RIFF size at offset 4 counts everything after the first 8 bytes, so it must include the
    // added level overview.
    EXPECT_EQ(bytes.size() - 8, vexatest::Le32(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), 4));
}

// An edit's result and a render are bare WAVE files: a 44-byte header and
// the audio, no level overview and no part markers.
TEST(EditOperations, EditsAndRendersCarryNoLevelOverview) {
    Opened o(-6, 4);
    // Nothing re-reads the file after the edit (the reader would give it
    // its overview).
    QObject::disconnect(o.edit.get(), &Edit::NewPlayFile, nullptr, nullptr);
    selectMs(*o.edit, 1000, 2000);
    o.edit->on_CopyAction();
    o.edit->on_DelAction();
    // Kept before the render reads (and so completes) the file under edit.
    const std::string edited = copyOf(o.path, o.env.file("edited.wav"));
    o.edit->newRendername("rendered", QString());
    const struct {
        std::string path;
        double seconds;
    } files[] = {{edited, 3.0}, {o.env.workFolder() + "/copy.wav", 1.0}, {o.env.file("rendered.wav"), 1.0}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        const std::string bytes = vexatest::readFile(f.path);
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_EQ(std::string::npos, bytes.find("levl"));
        EXPECT_EQ(std::string::npos, bytes.find("cue "));
        // An exact size rules out extra chunks of any name: 3 s must give 44 + 3 * 48000 * 4 =
        // 576044 bytes.
        EXPECT_EQ(44 + f.seconds * kRate * 4, double(bytes.size()));
    }
}

// The order matters: copied after the deletion, the same range would hold the audio that moved up
// from 3 s.
TEST(EditOperations, CutCopiesThenDeletes) {
    Opened o;
    selectMs(*o.edit, 2000, 3000);
    o.edit->on_CutAction();
    EXPECT_NEAR(9.0, soxiSeconds(o.path), 1e-6);
    const std::string clip = o.env.workFolder() + "/copy.wav";
    EXPECT_NEAR(1.0, soxiSeconds(clip), 1e-6);
    EXPECT_EQ(1, o.edit->copyStack.items.size());
}

}  // namespace
