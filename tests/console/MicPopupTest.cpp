// The microphone popup against a recording stand-in for the controller's
// monitoring switches and a settings store of its own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "TestApplication.h"
#include "MicPopup.h"
#include "MonitorControls.h"
#include "inisettings.h"

namespace {

// Builds the microphone popup on a fake set of monitoring switches and a settings file in a
// temporary directory. Values travel from the store through the popup's constructor to the
// switches, and from the widgets back to the store when the popup hides. The settings pointer must
// therefore be set before a popup is built, and stored values must be written before that too. The
// final test puts the real controller in place of the fake.
struct FakeControls : MonitorControls {
    bool loCut = false;
    bool postHP = false;
    int level = 0;
    bool cue = false;
    bool muted = false;
    // Counts calls of the setters only, so a test can show that an action did not touch the
    // controller.
    int calls = 0;
    void setLoCut(bool on) override {
        loCut = on;
        ++calls;
    }
    void setPostHPCue(bool on) override {
        postHP = on;
        ++calls;
    }
    bool isPostHPCue() const override { return postHP; }
    void setCueLevel(int dB) override {
        level = dB;
        ++calls;
    }
    int cueLevel() const override { return level; }
    bool isCueOn() const override { return cue; }
    bool isInputMuted() const override { return muted; }
};

class MicPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        vexatest::testApplication();
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<QSettings>(dir.filePath("vexa.ini"), QSettings::IniFormat);
        // The popup reads and writes its values through this global pointer, while the fixture
        // keeps ownership of the store.
        inisettings = store.get();
    }
    // Cleared before the fixture destroys the store, so the global never points to a deleted
    // object.
    void TearDown() override { inisettings = nullptr; }

    template <typename T>
    T* child(MicPopup& popup, const char* name) {
        // The lookup needs both the object name and the type to match. EXPECT is used because
        // gtest's ASSERT macros work only in functions returning void.
        T* widget = popup.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Declared before the store, so QSettings is destroyed, and writes its pending values, while
    // the directory still exists.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> store;
    FakeControls controls;
};

TEST_F(MicPopupTest, FreshSettingsGiveTheDefaults) {
    MicPopup popup(&controls);
    EXPECT_FALSE(controls.loCut);
    EXPECT_FALSE(controls.postHP);
    EXPECT_EQ(controls.level, 0);
    EXPECT_FALSE(child<QCheckBox>(popup, "CuePostHP")->isChecked());
    EXPECT_EQ(child<QSlider>(popup, "dialMonitor")->minimum(), -60);
    EXPECT_EQ(child<QSlider>(popup, "dialMonitor")->maximum(), 0);
    EXPECT_EQ(popup.minimumSize(), QSize(140, 270));
    EXPECT_EQ(popup.maximumSize(), QSize(140, 295));
    EXPECT_EQ(child<QLabel>(popup, "labelCuePostHP")->text(), "CUE POST\nHP FADER");
    EXPECT_EQ(child<QLabel>(popup, "labelMonitor")->text(), "CUE  LEVEL");
}

TEST_F(MicPopupTest, FixedCueStartsWithTheCueAfterTheHeadphones) {
    // Buttons/PostHPCue is left unset, so the fixed cue alone has to switch this on.
    store->setValue("Buttons/FixedCue", true);
    MicPopup popup(&controls);
    EXPECT_TRUE(controls.postHP);
    EXPECT_TRUE(child<QCheckBox>(popup, "CuePostHP")->isChecked());
}

TEST_F(MicPopupTest, StoredValuesReachTheControllerAtConstruction) {
    store->setValue("Buttons/LoCut", true);
    store->setValue("Buttons/PostHPCue", true);
    store->setValue("Buttons/CueLevel", -20);
    // The popup is never shown here: construction alone passes the stored values on and sets the
    // slider and the text field.
    MicPopup popup(&controls);
    EXPECT_TRUE(controls.loCut);
    EXPECT_TRUE(controls.postHP);
    EXPECT_EQ(controls.level, -20);
    EXPECT_EQ(child<QSlider>(popup, "dialMonitor")->value(), -20);
    EXPECT_EQ(child<QLineEdit>(popup, "editMonitor")->text(), "-20");
}

TEST_F(MicPopupTest, HidingStoresTheSwitchesForTheNextStart) {
    {
        QWidget parent;
        parent.resize(400, 300);
        parent.show();
        MicPopup popup(&controls, &parent);
        popup.show();
        // Widget changes reach the controls at once, whereas the store is written when the popup
        // hides.
        child<QSlider>(popup, "dialMonitor")->setValue(-20);
        child<QCheckBox>(popup, "LoCut")->setChecked(true);
        EXPECT_EQ(controls.level, -20);
        EXPECT_TRUE(controls.loCut);
        popup.hide();
    }
    EXPECT_EQ(store->value("Buttons/CueLevel").toInt(), -20);
    EXPECT_TRUE(store->value("Buttons/LoCut").toBool());
    // A fresh fake starts at level 0 with the low cut off, so the values checked below can only
    // have come from the store.
    FakeControls next;
    MicPopup again(&next);
    EXPECT_EQ(next.level, -20);
    EXPECT_TRUE(next.loCut);
}

TEST_F(MicPopupTest, CueAndMuteOnlySignalTheConsole) {
    MicPopup popup(&controls);
    QSignalSpy cues(&popup, &MicPopup::zuze_cue);
    QSignalSpy mutes(&popup, &MicPopup::zuze_mute);
    // The constructor has already called setters, so the test compares with this count and not
    // with zero.
    const int before = controls.calls;
    child<QCheckBox>(popup, "MicCue")->setChecked(true);
    child<QCheckBox>(popup, "MicMute")->setChecked(true);
    EXPECT_EQ(controls.calls, before);
    ASSERT_EQ(cues.count(), 1);
    EXPECT_TRUE(cues.at(0).at(0).toBool());
    ASSERT_EQ(mutes.count(), 1);

    // Refreshing from the controller reports nothing back.
    controls.cue = false;
    controls.muted = false;
    // The box was ticked by the test while the controls report false, so the refresh has to untick
    // it. The spies staying at 1 show that this change emits no signal, which would otherwise send
    // the console a command nobody gave.
    popup.updateButtons();
    EXPECT_FALSE(child<QCheckBox>(popup, "MicCue")->isChecked());
    EXPECT_EQ(cues.count(), 1);
    EXPECT_EQ(mutes.count(), 1);
}

TEST_F(MicPopupTest, StereoSwitchAndControlButtonStayHidden) {
    QWidget parent;
    parent.resize(500, 400);
    // A child of a hidden parent is never visible, so without this the checks for hidden widgets
    // would pass for the wrong reason. The visible CuePostHP box confirms that the popup is up.
    parent.show();
    MicPopup popup(&controls, &parent);
    popup.show();
    EXPECT_FALSE(child<QCheckBox>(popup, "StereoIn")->isVisible());
    EXPECT_FALSE(child<QLabel>(popup, "labelStereoIn")->isVisible());
    EXPECT_FALSE(child<QToolButton>(popup, "pushButtonPOROD")->isVisible());
    EXPECT_TRUE(child<QCheckBox>(popup, "CuePostHP")->isVisible());
    // Bottom-right corner of the parent.
    const QPoint corner = parent.mapToGlobal(parent.rect().bottomRight());
    // For a parent of 500 by 400 the corner is (499, 399), and the popup is 140 wide, so its left
    // edge lies 359 pixels into the parent.
    EXPECT_EQ(popup.pos(), corner - QPoint(popup.width(), popup.height()));
    popup.hide();
}

}  // namespace

#include "CZuzeLib.h"
#include "ControllerLinks.h"

namespace {

TEST_F(MicPopupTest, StoredCueLevelReachesTheControllerAtStart) {
    store->setValue("Buttons/CueLevel", -20);
    store->setValue("Buttons/LoCut", true);
    // The controller comes first because the controls point to it and the popup points to the
    // controls; destruction then runs in the reverse order.
    CZuzeLib lib;
    ControllerMonitorControls controls(&lib);
    MicPopup popup(&controls);
    EXPECT_EQ(lib.cueLevel(), -20);
}

}  // namespace
