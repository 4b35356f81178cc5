// The editor's transport: playback through the real console and controller
// heard on the virtual audio output, the 2 s wind steps, Previous and Next,
// zoom and the scroll bar, the kick colours, the locking of the controls
// while playing and the counters that follow playback.
#include <gtest/gtest.h>

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "EditorFixture.h"
#include "Envelope.h"
#include "PeerProcess.h"
#include "StudioChannels.h"
#include "ToneAnalysis.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// 48 kHz stereo: 440 Hz for the first 5 s, then 1000 Hz for 5 s.
void makeToneChange(const EditorEnv& env, const std::string& path) {
    const std::string low = env.file("low.wav");
    const std::string high = env.file("high.wav");
    makeSine(low, 5, 440, -6);
    makeSine(high, 5, 1000, -6);
    vexatest::runCommand("sox '" + low + "' '" + high + "' '" + path + "'");
    QFile::remove(q(low));
    QFile::remove(q(high));
}

// The controls that playback locks.
std::vector<QWidget*> lockedControls(Edit& e) {
    return {e.findChild<QFrame*>("controlbuttons"), e.fileView, e.KickBack, e.KickFwd, e.Previous, e.Next};
}

bool allEnabled(Edit& e, bool enabled) {
    for (QWidget* w : lockedControls(e))
        if (!w || w->isEnabled() != enabled) return false;
    return true;
}

// An editor on a file, its signals recorded, nothing connected behind them.
struct Bench {
    EditorEnv env;
    std::unique_ptr<Edit> edit;
    std::unique_ptr<QSignalSpy> play;
    std::unique_ptr<QSignalSpy> stop;
    explicit Bench(double seconds) {
        const std::string path = env.file("t.wav");
        makeSine(path, seconds);
        edit = openEditor(path);
        // The controller calls the editor back only for a named file; an
        // empty text just re-reads the parts.
        Edit* e = edit.get();
        QObject::disconnect(e, &Edit::NewPlayFile, nullptr, nullptr);
        QObject::connect(e, &Edit::NewPlayFile, e, [e](const QString& p) {
            if (!p.isEmpty()) e->newfileselected(p, 0);
        });
        play = std::make_unique<QSignalSpy>(edit.get(), &Edit::EditPlay);
        stop = std::make_unique<QSignalSpy>(edit.get(), &Edit::EditStop);
    }
    Edit& e() { return *edit; }
    qint64 lastPlay() const { return play->isEmpty() ? -1 : play->last().first().toLongLong(); }
};

// The console and the controller as the main window wires them to the
// editor, playing to a virtual studio device whose output is kept.
struct ConsoleRig {
    EditorEnv env;
    VirtualAudioBackend* backend = nullptr;
    std::unique_ptr<CZuzeLib> lib;
    std::unique_ptr<ZuzeWindow> console;
    std::unique_ptr<Edit> edit;

    ConsoleRig() {
        vexatest::testApplication();
        VirtualDeviceConfig d = vexatest::studioDevice();
        d.captureFrames = 48000 * 30;
        backend = vexatest::installStudio(d);
        lib = std::make_unique<CZuzeLib>();
        lib->Input = vexatest::studioChannels();
        lib->Output = vexatest::studioChannels();
        ControlZuzeLib = lib.get();
        console = std::make_unique<ZuzeWindow>();
        QObject::connect(lib.get(), &CZuzeLib::StopPlay, console.get(), &ZuzeWindow::StopPlay, Qt::QueuedConnection);

        edit = std::make_unique<Edit>();
        Edit* e = edit.get();
        ZuzeWindow* c = console.get();
        QObject::connect(e, &Edit::EditPlay, c, [c](qint64 ms) { c->StartEditPlay(ms); });
        QObject::connect(e, &Edit::EditStop, c, [c] { c->StopPlay(); });
        QObject::connect(c, &ZuzeBase::StopEditPlay, e, &Edit::EditStopped);
        QObject::connect(c, &ZuzeBase::DisableEditWindow, e, &Edit::DisableEditWindow);
        QObject::connect(e, &Edit::EditShow, lib.get(), &CZuzeLib::PlayShow);
        QObject::connect(e, &Edit::NewPlayFile, c, [c](const QString& p) { c->NewPlayName(p); },
                         Qt::QueuedConnection);
        QObject::connect(lib.get(), &CZuzeLib::newPlayingSample, e, &Edit::newPlayingSample);
        QObject::connect(lib.get(), &CZuzeLib::NewPlayFileEditor, e, &Edit::newfileselected);
        e->resize(915, 516);
    }
    ~ConsoleRig() {
        edit.reset();
        console.reset();
        lib->Connect(false);
        lib->AudioOff();
        ControlZuzeLib = nullptr;
        lib.reset();
    }

    // The captured output from the first frame that is not silent, left channel.
    std::vector<int32_t> heard() const {
        int channels = 0;
        const std::vector<int32_t> out = backend->capturedOutput("Studio", &channels);
        std::vector<int32_t> left;
        if (channels <= 0) return left;
        const int32_t threshold = 1 << 24;  // about -40 dBFS
        bool started = false;
        for (size_t f = 0; f < out.size() / size_t(channels); ++f) {
            const int32_t s = out[f * size_t(channels)];
            if (!started && std::abs(s) > threshold) started = true;
            if (started) left.push_back(s);
        }
        return left;
    }
};

}  // namespace

TEST(EditTransport, PlayFromFiveSecondsIsHeardOnTheOutputAndLocksTheControls) {
    ConsoleRig rig;
    Edit& e = *rig.edit;
    const std::string path = rig.env.file("change.wav");
    makeToneChange(rig.env, path);
    // The console's play file; the controller hands it to the editor.
    ASSERT_EQ(0, rig.lib->SetPlayFile(q(path)));
    ASSERT_EQ(EDIT_OPEN_FILE, e.m_openMode);
    ASSERT_EQ(500, e.env->total);
    e.show();
    ASSERT_TRUE(vexatest::processUntil([&] { return e.isVisible(); }));
    ASSERT_TRUE(allEnabled(e, true));

    e.env->SetCurrentTime(5000);
    QTest::mouseClick(e.Play, Qt::LeftButton);
    EXPECT_TRUE(e.m_playing);
    EXPECT_TRUE(e.Play->isChecked());
    EXPECT_TRUE(allEnabled(e, false));
    EXPECT_TRUE(rig.lib->m_playing.load());

    const int window = 8192;
    ASSERT_TRUE(vexatest::processUntil([&] { return rig.heard().size() >= size_t(window); }, 30000))
        << "nothing heard on the virtual output";
    const std::vector<int32_t> first = rig.heard();
    const double tone = vexatest::DominantTone(first.data(), window, 1, {440.0, 1000.0}, 48000);
    EXPECT_EQ(1000.0, tone);
    EXPECT_LT(vexatest::ToneAmplitude(first.data(), window, 1, 440.0, 48000), 0.01);

    // The cursor and the counter follow playback.
    ASSERT_TRUE(vexatest::processUntil([&] { return e.env->cursor >= 5300 / ENVELOPE_MS_PER_UNIT; }, 30000));
    const auto counterPastFive = [&] {
        const QString t = e.CursorTime->text();  // "%ds.%02d" below a minute
        const int seconds = t.section("s.", 0, 0).toInt();
        return t.contains("s.") && seconds >= 5 && t != "5s.00";
    };
    ASSERT_TRUE(vexatest::processUntil(counterPastFive, 30000)) << e.CursorTime->text().toStdString();
    if (const char* shot = std::getenv("VEXA_SCREENSHOT_DIR"))
        e.grab().save(QString("%1/editor-playing.png").arg(shot));

    QTest::mouseClick(e.Stop, Qt::LeftButton);
    ASSERT_TRUE(vexatest::processUntil([&] { return !rig.lib->m_playing.load(); }));
    EXPECT_FALSE(e.m_playing);
    EXPECT_FALSE(e.Play->isChecked());
    EXPECT_TRUE(allEnabled(e, true));
    EXPECT_FALSE(rig.console->form()->PlayButton->isChecked());
    e.hide();
}

// The level slider's preview is heard in editor playback, also when the
// engine only starts with that playback, and again after it has stopped.
TEST(EditTransport, PreviewLevelIsHeardAcrossEngineStarts) {
    ConsoleRig rig;
    Edit& e = *rig.edit;
    const std::string path = rig.env.file("change.wav");
    makeToneChange(rig.env, path);  // 1000 Hz from 5 s on
    ASSERT_EQ(0, rig.lib->SetPlayFile(q(path)));
    e.show();
    ASSERT_TRUE(vexatest::processUntil([&] { return e.isVisible(); }));
    ASSERT_EQ(nullptr, rig.lib->m_engine) << "the engine starts with the playback";
    const int window = 8192;
    const int step = 2048;
    // The level of the 1000 Hz tone in one playback from 6 s, in dB. Each
    // playback starts the engine, which opens a new output stream whose
    // capture starts empty. Measured in the windows past the start of the
    // playback that played without a gap (a loaded machine may stall the
    // device threads, which then output silence): all of them at one level.
    auto playedLevel = [&]() -> double {
        const int opened = rig.backend->counters("Studio", false).opens;
        e.env->SetCurrentTime(6000);
        QTest::mouseClick(e.Play, Qt::LeftButton);
        EXPECT_TRUE(vexatest::processUntil([&] { return rig.backend->counters("Studio", false).opens > opened; }))
            << "the engine did not start anew";
        std::vector<int32_t> h;
        const bool heard = vexatest::processUntil(
            [&] {
                h = rig.heard();
                return h.size() >= 5 * size_t(window);
            },
            30000);
        QTest::mouseClick(e.Stop, Qt::LeftButton);
        EXPECT_TRUE(vexatest::processUntil([&] { return !rig.lib->m_playing.load() && !rig.lib->m_engine; }))
            << "the engine did not stop";
        EXPECT_TRUE(heard) << "nothing heard on the virtual output";
        if (!heard) return 0;
        std::vector<double> levels;
        for (size_t at = window; at + window <= h.size(); at += step) {
            const auto gap = std::search_n(h.begin() + long(at), h.begin() + long(at + window), 16, 0);
            if (gap == h.begin() + long(at + window))
                levels.push_back(20 * std::log10(vexatest::ToneAmplitude(h.data() + at, window, 1, 1000.0, 48000)));
        }
        EXPECT_FALSE(levels.empty()) << "a gap in every window";
        if (levels.empty()) return 0;
        const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
        EXPECT_LT(*high - *low, 1.0) << "the level changed within the playback";
        return *high;
    };
    e.sliderAdjustLevel->setValue(-12);
    const double first = playedLevel();
    const double second = playedLevel();  // the engine has stopped in between
    e.sliderAdjustLevel->setValue(0);
    const double unchanged = playedLevel();
    EXPECT_NEAR(-12.0, first - unchanged, 1.0);
    EXPECT_NEAR(-12.0, second - unchanged, 1.0);
    e.hide();
}

TEST(EditTransport, ConsolePlayingOnItsOwnLocksTheEditorUntilItStops) {
    Bench b(4);
    Edit& e = b.e();
    e.DisableEditWindow();
    EXPECT_TRUE(e.m_playing);
    EXPECT_TRUE(allEnabled(e, false));
    EXPECT_TRUE(e.Play->isChecked());
    e.EditStopped();
    EXPECT_FALSE(e.m_playing);
    EXPECT_TRUE(allEnabled(e, true));
    EXPECT_FALSE(e.Play->isChecked());
}

TEST(EditTransport, PlayAtTheEndOfTheEntryDoesNothing) {
    Bench b(4);
    Edit& e = b.e();
    e.env->cursor = e.env->total;
    QTest::mouseClick(e.Play, Qt::LeftButton);
    EXPECT_EQ(0, b.play->count());
    EXPECT_FALSE(e.m_playing);
    EXPECT_FALSE(e.Play->isChecked());
    EXPECT_TRUE(allEnabled(e, true));
    // The Play/Stop action: plays, and stops while playing.
    e.env->cursor = 50;
    e.PlayStopAction->trigger();
    EXPECT_EQ(1000, b.lastPlay());
    EXPECT_TRUE(e.Play->isChecked());
    e.PlayStopAction->trigger();
    EXPECT_EQ(1, b.stop->count());
    EXPECT_FALSE(e.m_playing);
    EXPECT_FALSE(e.Play->isChecked());
}

TEST(EditTransport, RewindAndFastForwardStepTwoSeconds) {
    struct Case {
        const char* what;
        bool forward;
        int cursor;         // units before the press
        qint64 played;      // -1: nothing played
        int cursorAfter;    // units after the press
    };
    // 10 s: 500 units.
    const Case cases[] = {
        {"rewind at 1.98 s does nothing", false, 99, -1, 99},
        {"rewind at 2 s plays from 0", false, 100, 0, 100},
        {"rewind at 7 s plays from 5 s", false, 350, 5000, 350},
        {"fast forward within the last 2 s only moves to the end", true, 460, -1, 500},
        {"fast forward at 2 s plays from 4 s", true, 100, 4000, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(10);
        Edit& e = b.e();
        e.env->cursor = c.cursor;
        (c.forward ? e.FFwd : e.Rew)->click();
        EXPECT_EQ(c.cursorAfter, e.env->cursor);
        EXPECT_EQ(c.played, b.lastPlay());
        const bool winding = c.played >= 0;
        EXPECT_EQ(winding, e.m_playing);
        EXPECT_EQ(winding, e.fastTimer->isActive());
        EXPECT_EQ(winding ? (c.forward ? EDIT_WIND_FORWARD : EDIT_WIND_REWIND) : EDIT_WIND_NONE, e.m_windDirection);
        EXPECT_TRUE(allEnabled(e, !winding));
        if (winding) {
            EXPECT_EQ(500, e.fastTimer->interval());
        }
    }
}

// The edges of the transport and selection buttons, at the edge unit and
// one beside it: Set start within the last 25 units selects the whole
// entry, Set end within the first 25 units too; fast forward that reaches
// the end does not play.
TEST(EditTransport, EdgesOfSetStartSetEndAndFastForward) {
    // 10 s: 500 units, a selection [200, 300) before each press.
    enum Button { SET_START, SET_END, FAST_FORWARD };
    const struct {
        const char* what;
        Button button;
        int cursor;
        int selStart, selEnd;  // after the press
        qint64 played;         // -1: nothing played
    } cases[] = {
        {"set start 25 units before the end", SET_START, 475, 475, 500, -1},
        {"set start 24 units before the end", SET_START, 476, 0, 500, -1},
        {"set start before the selection end", SET_START, 299, 299, 300, -1},
        {"set start on the selection end", SET_START, 300, 300, 500, -1},
        {"set end at unit 24", SET_END, 24, 0, 500, -1},
        {"set end at unit 25", SET_END, 25, 0, 25, -1},
        {"set end after the selection start", SET_END, 201, 200, 201, -1},
        {"set end on the selection start", SET_END, 200, 0, 200, -1},
        {"fast forward 2 s before the end", FAST_FORWARD, 400, 200, 300, -1},
        {"fast forward 2.02 s before the end", FAST_FORWARD, 399, 200, 300, 9980},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(10);
        Edit& e = b.e();
        ASSERT_EQ(500, e.env->total);
        selectMs(e, 4000, 6000);
        e.env->cursor = c.cursor;
        (c.button == SET_START ? e.SetStart : c.button == SET_END ? e.SetEnd : e.FFwd)->click();
        EXPECT_EQ(c.selStart, e.env->selStart);
        EXPECT_EQ(c.selEnd, e.env->selEnd);
        const int fpu = 48000 / ENVELOPE_UNITS_PER_SECOND;
        EXPECT_EQ(int64_t(c.selStart) * fpu, e.m_currentEntry->parts[0].start);
        EXPECT_EQ(c.selEnd == 500 ? e.m_currentEntry->totalFrames : int64_t(c.selEnd) * fpu,
                  e.m_currentEntry->parts[0].end);
        EXPECT_EQ(c.played, b.lastPlay());
        EXPECT_EQ(c.played >= 0, e.m_playing);
    }
}

TEST(EditTransport, WindTicksJumpFromWherePlaybackGotToAndStopAtTheEnds) {
    Bench b(10);
    Edit& e = b.e();
    // Rewinding: the timer itself plays the next step.
    e.env->cursor = 400;
    e.Rew->click();
    ASSERT_EQ(1, b.play->count());
    e.newPlayingSample(6400);  // playback got to 6.4 s
    EXPECT_EQ(320, e.env->cursor);
    ASSERT_TRUE(vexatest::processUntil([&] { return b.play->count() >= 2; }, 5000));
    EXPECT_EQ(4400, b.play->at(1).first().toLongLong());
    // Below 2 s the next tick stops.
    e.newPlayingSample(1500);
    e.myfasttimer();
    EXPECT_EQ(1, b.stop->count());
    EXPECT_FALSE(e.m_playing);
    EXPECT_FALSE(e.fastTimer->isActive());
    EXPECT_EQ(EDIT_WIND_NONE, e.m_windDirection);
    EXPECT_TRUE(allEnabled(e, true));

    // Fast forward: a step while the target lies before the end, then Stop.
    e.env->cursor = 100;
    e.FFwd->click();
    e.newPlayingSample(6000);
    const int before = b.play->count();
    e.myfasttimer();
    EXPECT_EQ(before + 1, b.play->count());
    EXPECT_EQ(8000, b.lastPlay());
    e.newPlayingSample(8000);  // 8 s + 2 s reaches the end
    e.myfasttimer();
    EXPECT_EQ(before + 1, b.play->count());
    EXPECT_EQ(2, b.stop->count());
    EXPECT_FALSE(e.m_playing);
    EXPECT_FALSE(e.fastTimer->isActive());
    // A tick without a direction does nothing.
    e.myfasttimer();
    EXPECT_EQ(before + 1, b.play->count());
    EXPECT_EQ(2, b.stop->count());
}

TEST(EditTransport, StopWhileStoppedSwapsCursorAndPlayStart) {
    Bench b(10);
    Edit& e = b.e();
    e.env->cursor = 100;
    e.Play->click();
    EXPECT_EQ(2000, b.lastPlay());
    e.newPlayingSample(3000);
    e.Stop->click();  // stops playback: the cursor stays where playback was
    EXPECT_EQ(150, e.env->cursor);
    EXPECT_FALSE(e.m_playing);
    e.Stop->click();
    EXPECT_EQ(100, e.env->cursor);
    e.Stop->click();
    EXPECT_EQ(150, e.env->cursor);
    EXPECT_EQ(3, b.stop->count());
}

TEST(EditTransport, PlaybackRefreshesTheCountersEvery200Ms) {
    Bench b(20);
    Edit& e = b.e();
    e.newPlayingSample(9000);
    EXPECT_EQ(0, e.env->cursor) << "ignored while not playing";
    e.Play->click();
    // The last refresh outlives editors: start well away from it.
    const int base = int(Edit::lastCounterRefreshMs() > 10000 ? 2000 : 12000);
    e.newPlayingSample(base);
    EXPECT_EQ(base / ENVELOPE_MS_PER_UNIT, e.env->cursor);
    const QString shown = e.CursorTime->text();
    EXPECT_EQ(QString::asprintf("%ds.00", base / 1000), shown);
    e.newPlayingSample(base + 150);
    EXPECT_EQ((base + 150) / ENVELOPE_MS_PER_UNIT, e.env->cursor);
    EXPECT_EQ(shown, e.CursorTime->text());
    e.newPlayingSample(base + 250);
    EXPECT_EQ(QString::asprintf("%ds.24", base / 1000), e.CursorTime->text()) << "612 units";
    EXPECT_EQ(base + 250, Edit::lastCounterRefreshMs());
    e.Stop->click();
}

TEST(EditTransport, CounterTextsForMinutesAndHours) {
    Bench b(2);
    Edit& e = b.e();
    struct Case {
        int units;
        const char* text;
    };
    // The counter shows the cursor as read from the waveform.
    for (const Case& c : {Case{0, "0s.00"}, Case{2999, "59s.98"}, Case{3000, "1m:00s.00"},
                          Case{179999, "59m:59s.98"}, Case{180000, "1h:00m:00s.00"}, Case{183025, "1h:01m:00s.50"}}) {
        e.env->cursor = c.units;
        e.Envelope_NewTime();
        EXPECT_EQ(c.text, e.CursorTime->text()) << c.units;
    }
}

TEST(EditTransport, PreviousAndNextVisitTheEdgesAndStopAtTheEnds) {
    Bench b(10);
    Edit& e = b.e();
    selectMs(e, 2000, 4000);
    e.env->cursor = 0;
    e.Previous->click();
    EXPECT_EQ(0, e.env->cursor);
    for (int expected : {100, 200, 500, 500}) {
        e.Next->click();
        EXPECT_EQ(expected, e.env->cursor);
    }
    for (int expected : {200, 100, 0, 0}) {
        e.Previous->click();
        EXPECT_EQ(expected, e.env->cursor);
    }
}

TEST(EditTransport, KickButtonsTurnGreenOnASelectionEdge) {
    Bench b(10);
    Edit& e = b.e();
    selectMs(e, 2000, 4000);
    e.env->cursor = 99;
    e.KickFwd->click();  // onto the start
    EXPECT_EQ(100, e.env->cursor);
    EXPECT_EQ("QPushButton { image: url(:/EditKickBack); }QPushButton { border-image: url(:/pushbuttongreen) stretch;}",
              e.KickBack->styleSheet());
    EXPECT_EQ("QPushButton { image: url(:/EditKickFwd); }QPushButton { border-image: url(:/pushbuttongreen) stretch;}",
              e.KickFwd->styleSheet());
    e.Previous->click();  // file start
    EXPECT_EQ(0, e.env->cursor);
    EXPECT_EQ("image: url(:/EditKickBack);", e.KickBack->styleSheet());
    EXPECT_EQ("image: url(:/EditKickFwd);", e.KickFwd->styleSheet());
    e.env->cursor = 200;
    e.Envelope_NewTime();
    EXPECT_TRUE(e.KickFwd->styleSheet().contains("pushbuttongreen"));
    EXPECT_TRUE(QFile::exists(":/pushbuttongreen")) << "the green the kick buttons show";
    if (const char* shot = std::getenv("VEXA_SCREENSHOT_DIR")) {
        e.resize(915, 516);
        e.show();
        ASSERT_TRUE(vexatest::processUntil([&] { return e.isVisible(); }));
        e.grab().save(QString("%1/editor-kick-on-edge.png").arg(shot));
        e.hide();
    }
}

TEST(EditTransport, ZoomAndTheScrollBarStayWithinTheEntry) {
    Bench b(60);
    Edit& e = b.e();
    e.resize(915, 516);
    e.show();
    ASSERT_TRUE(vexatest::processUntil([&] { return e.isVisible() && e.env->width() > 100; }));
    const int total = e.env->total;
    ASSERT_EQ(3000, total);
    // The whole entry shown: nothing to scroll, but the maximum is at least 1.
    e.NewZoomDisplay(0, total, total);
    EXPECT_EQ(1, e.envslider->maximum());
    EXPECT_EQ(total, e.envslider->pageStep());
    e.NewZoomDisplay(0, 10, 40);  // an entry shorter than its window
    EXPECT_EQ(1, e.envslider->maximum());
    e.NewZoomDisplay(0, total, 0);
    EXPECT_EQ(1, e.envslider->pageStep());
    e.NewZoomDisplay(0, total, total);

    e.env->cursor = 1500;
    int span = e.env->span;
    for (int i = 0; i < 20; ++i) {
        QTest::mouseClick(e.ZoomIn, Qt::LeftButton);
        EXPECT_EQ(e.env->span, e.envslider->pageStep());
        EXPECT_EQ(std::max(total - e.env->span, 1), e.envslider->maximum());
        EXPECT_EQ(e.env->displayStart, e.envslider->value());
        EXPECT_LE(e.env->span, span);
        span = e.env->span;
    }
    const int narrowest = e.env->span;
    EXPECT_LT(narrowest, total / 8);
    EXPECT_GE(narrowest, (e.env->width() - 2 * ENVELOPE_MARGIN) / 8);
    EXPECT_LE(e.env->displayStart, 1500);
    EXPECT_GE(e.env->displayStart + narrowest, 1500);

    // Scrolling moves the view; the scroll bar's arrow steps zoom.
    e.envslider->setValue(e.envslider->maximum());
    EXPECT_EQ(total - narrowest, e.env->displayStart);
    e.envslider->setValue(0);
    EXPECT_EQ(0, e.env->displayStart);
    e.env->cursor = 100;
    e.envslider->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(std::min(narrowest * 2, total), e.env->span);
    e.envslider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(narrowest, e.env->span);

    for (int i = 0; i < 20; ++i) QTest::mouseClick(e.ZoomOut, Qt::LeftButton);
    EXPECT_EQ(total, e.env->span);
    EXPECT_EQ(0, e.env->displayStart);
    EXPECT_EQ(1, e.envslider->maximum());
    e.hide();
}

TEST(EditTransport, KeysReachTheTransportAndShowingRefreshesTheCounter) {
    Bench b(10);
    Edit& e = b.e();
    e.CursorTime->setText("stale");
    e.show();
    QApplication::setActiveWindow(&e);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
    ASSERT_TRUE(vexatest::processUntil([&] { return e.CursorTime->text() == "0s.00"; }, 5000)) << "refreshed after showing";
    EXPECT_EQ("]", e.Next->toolTip());
    EXPECT_EQ("R", e.Rew->toolTip());
    EXPECT_EQ("", e.Play->toolTip());
    EXPECT_EQ("", e.Stop->toolTip());
    selectMs(e, 2000, 4000);
    e.env->setFocus();
    QTest::keyClick(&e, Qt::Key_BracketRight);
    EXPECT_EQ(100, e.env->cursor);
    QTest::keyClick(&e, Qt::Key_Right);
    EXPECT_EQ(101, e.env->cursor);
    EXPECT_EQ(101, e.env->selStart) << "the kick takes the edge along";
    QTest::keyClick(&e, Qt::Key_F);
    EXPECT_EQ(4020, b.lastPlay());
    EXPECT_TRUE(e.m_playing);
    EXPECT_EQ(201, e.env->cursor);
    // Locked while winding: the keys of the locked buttons do nothing.
    QTest::keyClick(&e, Qt::Key_BracketRight);
    QTest::keyClick(&e, Qt::Key_Left);
    EXPECT_EQ(201, e.env->cursor);
    e.Stop->click();
    QTest::keyClick(&e, Qt::Key_BracketRight);
    EXPECT_EQ(500, e.env->cursor);
    e.hide();
}

TEST(EditTransport, ClickingTheWaveformWhilePlayingPlaysFromThere) {
    Bench b(10);
    Edit& e = b.e();
    e.resize(915, 516);
    e.show();
    ASSERT_TRUE(vexatest::processUntil([&] { return e.isVisible() && e.env->width() > 100; }));
    const QPoint middle(ENVELOPE_MARGIN + (e.env->width() - 2 * ENVELOPE_MARGIN) / 2, e.env->height() / 2);
    QTest::mouseClick(e.env, Qt::LeftButton, Qt::NoModifier, middle);
    const int clicked = e.env->cursor;
    EXPECT_NEAR(250, clicked, 2);
    EXPECT_EQ(0, b.play->count()) << "stopped: a click only moves the cursor";
    EXPECT_EQ(QString::asprintf("%ds.%02d", clicked / 50, clicked % 50 * 2), e.CursorTime->text());
    EXPECT_EQ(e.env, e.focusWidget());
    e.env->cursor = 0;
    e.Play->click();
    ASSERT_EQ(1, b.play->count());
    QTest::mouseClick(e.env, Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_EQ(2, b.play->count());
    EXPECT_EQ(clicked * ENVELOPE_MS_PER_UNIT, b.lastPlay());
    EXPECT_TRUE(e.m_playing);
    e.Stop->click();
    e.hide();
}
