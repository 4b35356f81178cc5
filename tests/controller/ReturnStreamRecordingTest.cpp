// The return-stream recording mode set from the options: only a new value
// reaches the engine and prepares the recorders again.
#include <gtest/gtest.h>

// The engine's headers name members "slots": before any Qt header.
#include "livelib.h"
#include "zuze2lib.h"

#include <QDir>

#include "CZuzeLib.h"
#include "ControllerFixture.h"
#include "LibOption.h"
#include "MediaCodes.h"
#include "PeerProcess.h"

namespace {

TEST(ReturnStreamRecording, NewValueReachesEngineAndRecordersOnceSameValueDoesNothing) {
    ctltest::Controller c;
    c.lib.m_engine = new livelib();
    c.lib.m_engine->Init(&c.lib.m_init);
    const std::string dir = vexatest::makeTempDir("vexa-rsr");
    ASSERT_FALSE(c.lib.SetRecordFile(QString::fromStdString(dir), "Take", 1, "%n"));
    recordfile* prepared = c.lib.m_outRecorder.get();
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(c.lib.m_inRecorder, nullptr);

    c.lib.SetReturnStreamRecording(2);
    EXPECT_EQ(c.lib.m_engine->body()->storedOption(OPTION_RECORD_MODE), 2);
    EXPECT_NE(c.lib.m_outRecorder.get(), prepared);
    prepared = c.lib.m_outRecorder.get();

    c.lib.SetReturnStreamRecording(RECORD_MODE_SEPARATE_FILES);
    EXPECT_EQ(c.lib.m_recordMode, RECORD_MODE_SEPARATE_FILES);
    EXPECT_EQ(c.lib.m_engine->body()->storedOption(OPTION_RECORD_MODE), 0) << "separate files: the engine buffers 0";
    EXPECT_NE(c.lib.m_outRecorder.get(), prepared) << "the recorders are prepared again";
    ASSERT_NE(c.lib.m_inRecorder, nullptr) << "separate files need the incoming recorder";
    recordfile* again = c.lib.m_outRecorder.get();
    recordfile* incoming = c.lib.m_inRecorder.get();

    c.lib.SetReturnStreamRecording(RECORD_MODE_SEPARATE_FILES);
    EXPECT_EQ(c.lib.m_outRecorder.get(), again);
    EXPECT_EQ(c.lib.m_inRecorder.get(), incoming);

    c.lib.SetReturnStreamRecording(1);
    EXPECT_EQ(c.lib.m_engine->body()->storedOption(OPTION_RECORD_MODE), 1);
    EXPECT_EQ(c.lib.m_inRecorder, nullptr);
    QDir(QString::fromStdString(dir)).removeRecursively();
}

TEST(ReturnStreamRecording, WithoutEngineOrRecordFolderTheValueIsOnlyStored) {
    ctltest::Controller c;
    c.lib.SetReturnStreamRecording(1);
    EXPECT_EQ(c.lib.m_recordMode, 1);
    EXPECT_EQ(c.lib.m_outRecorder, nullptr);
}

}  // namespace
