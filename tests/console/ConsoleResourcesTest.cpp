// Every image the console names loads from the resources: the plain ones,
// the themed set through the "theme" search path and the product picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

#include "TestApplication.h"
#include "ConsoleResources.h"

namespace {

// Each listed image is loaded through QImage and must not be null. The application and the
// registered resources have to be there first, and the two search paths must be set before a
// "theme:" or "product:" name is used, because Qt resolves those prefixes through them.
TEST(ConsoleResources, EveryNamedImageLoads) {
    vexatest::testApplication();
    InitConsoleResources();
    // With this path "theme:CueOn" is looked up as ":/VEXAAtlas-grey/CueOn", so another theme
    // needs only another directory here.
    QDir::setSearchPaths("theme", {":/VEXAAtlas-grey"});
    QDir::setSearchPaths("product", {":/"});
    const char* plain[] = {"LEDGreen", "LEDAmber", "LEDRed", "LEDGray", "DisplayAntenna-Off", "DisplayAntenna-Full",
                           "DisplayAntenna-0", "DisplayAntenna-1", "DisplayAntenna-2", "DisplayAntenna-3",
                           "DisplayAntenna-4", "DisplayPlay", "DisplayPlayOff", "DisplayPlaylist",
                           "DisplayPlaylistOff", "DisplayRecord", "DisplayRecordOff", "MicButtonOn", "MicButtonOff",
                           "PlayButtonOn", "PlayButtonOff", "RecordButtonOn", "RecordButtonOff", "ConnectButtonOn",
                           "ConnectButtonOff", "DirButton", "BellOn", "BellOff", "Info", "sliderValueUp", "PoroD"};
    // EXPECT lets the loop go on after a failure, so one run names every image that does not load.
    for (const char* name : plain) EXPECT_FALSE(QImage(QStringLiteral(":/") + name).isNull()) << name;
    const char* themed[] = {"ButtonOff", "ButtonOn", "ButtonTrying", "HeadPhoneOn", "HeadPhoneOff",
                            "CueOff", "CueOn", "CueOffMute", "CueOnMute", "SliderGroove",
                            "SliderKnob", "SliderKnobLock", "Settings", "BackGround"};
    for (const char* name : themed) EXPECT_FALSE(QImage(QStringLiteral("theme:") + name).isNull()) << name;
    EXPECT_FALSE(QImage(QStringLiteral("product:ButtonAbout")).isNull());
}

}  // namespace
