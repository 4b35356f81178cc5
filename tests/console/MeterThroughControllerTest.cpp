// The level meter polling a controller with an engine whose sent-audio meter
// measures a tone (as the send path feeds it): the lit segments follow the
// levels the controller reports; and the popup's switches reach the
// controller.
// The engine body comes before Qt, whose keyword macros its headers use as names.
#include "zuze2lib.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <vector>

#include "CZuzeLib.h"
#include "TestApplication.h"
#include "ControllerLinks.h"
#include "LevelMeterWidget.h"
#include "CodecId.h"
#include "StationProtocol.h"
#include "livelib.h"

namespace {

constexpr int kFrames = 480;
constexpr int kRate = 48000;

// One block of a stereo tone at the given amplitude (of full scale).
std::vector<int32_t> toneBlock(double amplitude, int& phase) {
    std::vector<int32_t> block(kFrames * 2);
    for (int i = 0; i < kFrames; ++i, ++phase) {
        const double v = amplitude * std::sin(2 * M_PI * 1000.0 * phase / kRate);
        block[2 * i] = block[2 * i + 1] = static_cast<int32_t>(v * 2147483647.0);
    }
    return block;
}

TEST(MeterThroughController, LitSegmentsFollowTheReportedLevel) {
    vexatest::testApplication();
    CZuzeLib lib;
    lib.m_init.channels = 2;
    lib.m_init.codec = CODEC_MP2;
    lib.m_init.networkRate = kRate;
    lib.m_init.inputRate = kRate;
    lib.m_init.outputRate = kRate;
    lib.m_init.inputDeviceChannels = 2;
    lib.m_init.outputDeviceChannels = 2;
    lib.m_init.levelTc2Ms = 300;
    lib.m_init.protocol = PROTOCOL_RTP;
    lib.m_callButton = true;
    lib.m_engine = new livelib();  // owned by the controller, which deletes it
    lib.m_engine->Init(&lib.m_init);

    LevelMeter meter;
    meter.resize(650, 60);
    LevelMeter::Source source = ControllerMeterSource(&lib);
    level lastSent{};
    auto read = source.levels;
    source.levels = [&](level* sent, level* received) {
        read(sent, received);
        lastSent = *sent;
    };
    meter.setSource(source);
    meter.grab();

    int phase = 0;
    for (double amplitude : {0.9, 0.3, 0.05}) {
        for (int i = 0; i < 20; ++i) {
            std::vector<int32_t> block = toneBlock(amplitude, phase);
            lib.m_engine->body()->engineMeters().CalcNetOutLevel(block.data(), 2, kFrames);
        }
        meter.myTimer();
        const QImage image = meter.grab().toImage();
        ASSERT_EQ(lastSent.channels, 2);
        const int v = lastSent.bar[0];
        EXPECT_LT(v, LEVEL_NOTHING) << "a tone of " << amplitude << " shows a level";
        int lit = 0;
        for (int s = 0; s < LevelMeter::SEGMENTS; ++s) {
            const QPoint p(meter.barOrigin().x() + meter.segmentStep() * s + meter.segmentWidth() / 2, 5);
            if (image.pixelColor(p) == QColor(Qt::black)) ++lit;
        }
        const int peakMarks = LevelMeter::segmentsFor(lastSent.peak[0] & 0xFFFF) >= 2 ? 2 : 0;
        const int expected = LevelMeter::segmentsFor(v);
        // The peak marker may stand above the bar in the same colour.
        EXPECT_GE(lit, expected) << amplitude;
        EXPECT_LE(lit, expected + peakMarks) << amplitude;
        EXPECT_EQ(expected, v < 70 ? 60 - (7 * v) / 8 : 0);
    }
}

TEST(MeterThroughController, PopupSwitchesReachTheController) {
    vexatest::testApplication();
    CZuzeLib lib;
    ControllerMonitorControls controls(&lib);
    controls.setCueLevel(-20);
    EXPECT_EQ(lib.cueLevel(), -20);
    controls.setPostHPCue(true);
    EXPECT_TRUE(lib.isPostHPCue());
    lib.m_inputMuted = true;
    EXPECT_TRUE(controls.isInputMuted());
}

}  // namespace
