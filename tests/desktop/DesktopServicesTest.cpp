// The platform object's desktop services: the incoming-call notice (its
// state, its ring and what it reports to the window that shows it), the
// user's name, the colour scheme, the machine id and the key-store gate of
// portable mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "DataFolder.h"
#include "DesktopApp.h"
#include "IsolatedHome.h"
#include "MachineId.h"
#include "PeerProcess.h"
#include "PortableMode.h"
#include "SessionBus.h"
#include "WaveFiles.h"
#include "xplatform.h"

namespace {

// What the platform reports to the window that shows the notice: each
// report in order, "show:<text>" or "hide".
struct CallNotice : testing::Test {
    void SetUp() override {
        vexatest::testApplication();
        std::string error;
        ASSERT_TRUE(ensureAudioServer(&error)) << error;
        platform.CallStatus(xplatform::CallNoticeClear, QString(), 34);
        QObject::connect(&platform, &xplatform::showCallNotice, &watcher,
                         [this](const QString& text) { reports << "show:" + text; });
        QObject::connect(&platform, &xplatform::hideCallNotice, &watcher, [this] { reports << "hide"; });
    }
    void TearDown() override { platform.CallStatus(xplatform::CallNoticeClear, QString(), 34); }
    QObject watcher;
    QStringList reports;
};

// Restores an environment variable when the test ends.
struct ScopedEnv {
    std::string name;
    bool had;
    std::string old;
    ScopedEnv(const char* n, const char* value) : name(n), had(std::getenv(n) != nullptr), old(had ? std::getenv(n) : "") {
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

constexpr int kRate = 48000;
constexpr int kWindowFrames = kRate / 50;  // 20 ms

// Records the null sink into a raw file (16-bit mono, 48 kHz), written as it
// goes, so a test reads what was played so far without stopping it.
class SinkRecorder {
public:
    explicit SinkRecorder(std::string file) : file_(std::move(file)) {}
    bool start() {
        return recorder_.start({"parec", "-d", "vexa_null.monitor", "--format=s16le", "--rate=48000",
                                "--channels=1", "--latency-msec=20", file_},
                               file_ + ".log") &&
               vexatest::processUntil([this] { return samples() > 0; }, 20000);
    }
    size_t samples() const { return vexatest::readFile(file_).size() / 2; }
    // Waits until `count` samples after `from` are there; those samples.
    std::vector<int16_t> take(size_t from, size_t count) {
        vexatest::processUntil([&] { return samples() >= from + count; }, 60000);
        std::string raw = vexatest::readFile(file_);
        std::vector<int16_t> out;
        for (size_t i = from; i < from + count && 2 * i + 1 < raw.size(); ++i) {
            int16_t v;
            std::memcpy(&v, raw.data() + 2 * i, 2);
            out.push_back(v);
        }
        return out;
    }

    // The start of the first 20 ms window from `from` on that is louder
    // than -30 dBFS, once there is one; `none` when none came within the
    // time-out.
    size_t firstLoud(size_t from, int timeoutMs) {
        size_t found = none;
        vexatest::processUntil(
            [&] {
                const std::vector<int16_t> got = take(from, (samples() - from) / kWindowFrames * kWindowFrames);
                for (size_t start = 0; start + kWindowFrames <= got.size(); start += kWindowFrames)
                    if (loud(got.data() + start)) {
                        found = from + start;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }
    static constexpr size_t none = size_t(-1);

    // Whether a 20 ms window is louder than -30 dBFS.
    static bool loud(const int16_t* window) {
        double sum = 0;
        for (int i = 0; i < kWindowFrames; ++i) sum += double(window[i]) * window[i];
        return std::sqrt(sum / kWindowFrames) > 32768.0 * 0.0316;
    }

private:
    std::string file_;
    vexatest::PeerProcess recorder_;
};

// Starts of 20 ms windows louder than -30 dBFS after a quiet one.
int countBursts(const std::vector<int16_t>& samples) {
    int bursts = 0;
    bool loud = false;
    for (size_t start = 0; start + kWindowFrames <= samples.size(); start += kWindowFrames) {
        const bool now = SinkRecorder::loud(samples.data() + start);
        if (now && !loud) ++bursts;
        loud = now;
    }
    return bursts;
}

}  // namespace

TEST_F(CallNotice, RingRepeatsWhileTheNoticeIsUpAndStopsWithIt) {
    vexatest::ScratchDir dir("vexa-ring");
    // 200 ms of 1 kHz at half scale, then 300 ms of silence.
    std::vector<int32_t> ring = vexatest::SineSamples(kRate / 5, 1, kRate, 1000.0, 0.5);
    ring.resize(kRate / 2, 0);
    platform.ringSource = QString::fromStdString(dir.wave("ring.wav", 1, 16, ring));

    SinkRecorder recorder(dir.file("sink.raw"));
    ASSERT_TRUE(recorder.start()) << "parec records the null sink";

    size_t offset = recorder.samples();
    platform.CallStatus(xplatform::CallNoticeIncoming, "A", 34);
    // The sound starts once its file is loaded and the sound server took
    // the stream, later on a loaded machine; from then on six rings in 3 s.
    const size_t first = recorder.firstLoud(offset, 30000);
    ASSERT_NE(first, SinkRecorder::none) << "the ring is heard";
    std::vector<int16_t> ringing = recorder.take(first, 3 * kRate);
    ASSERT_EQ(ringing.size(), static_cast<size_t>(3 * kRate));
    EXPECT_GE(countBursts(ringing), 4) << "the ring repeats";

    platform.CallStatus(xplatform::CallNoticeClear, QString(), 34);
    offset = recorder.samples() + kRate / 2;  // what was already on its way
    std::vector<int16_t> after = recorder.take(offset, kRate);
    ASSERT_EQ(after.size(), static_cast<size_t>(kRate));
    EXPECT_EQ(countBursts(after), 0) << "cleared: silent";
    platform.ringSource.clear();
}

TEST_F(CallNotice, IncomingCallReportsTheNoticeWithTheCaller) {
    EXPECT_EQ(platform.CallStatus(xplatform::CallNoticeIncoming, "A", 34), 0);
    EXPECT_TRUE(callNoticeShown);
    EXPECT_EQ(reports, QStringList{"show:Incoming call from:\nA"});
}

TEST_F(CallNotice, SecondIncomingCallWhileShownClearsTheNotice) {
    platform.CallStatus(xplatform::CallNoticeIncoming, "A", 34);
    platform.CallStatus(xplatform::CallNoticeIncoming, "B", 34);
    EXPECT_FALSE(callNoticeShown);
    platform.CallStatus(xplatform::CallNoticeIncoming, "C", 34);
    EXPECT_TRUE(callNoticeShown);
    EXPECT_EQ(reports, (QStringList{"show:Incoming call from:\nA", "hide", "show:Incoming call from:\nC"}));
}

TEST_F(CallNotice, TypeTwoChangesNothing) {
    platform.CallStatus(xplatform::CallNoticeKeep, "A", 34);
    EXPECT_FALSE(callNoticeShown);
    EXPECT_TRUE(reports.isEmpty());
    platform.CallStatus(xplatform::CallNoticeIncoming, "A", 34);
    platform.CallStatus(xplatform::CallNoticeKeep, "B", 34);
    EXPECT_TRUE(callNoticeShown);
    EXPECT_EQ(reports, QStringList{"show:Incoming call from:\nA"});
}

TEST_F(CallNotice, PickupAfterSeveralCallsEmitsOnePickupWithAnEmptyName) {
    QSignalSpy pickups(&platform, &xplatform::Pickup);
    QSignalSpy dismissals(&platform, &xplatform::Dismiss);
    for (const char* caller : {"A", "B", "C"}) {
        platform.CallStatus(xplatform::CallNoticeIncoming, caller, 34);
        platform.CallStatus(xplatform::CallNoticeClear, QString(), 34);
    }
    platform.CallStatus(xplatform::CallNoticeIncoming, "D", 34);
    reports.clear();
    platform.notificationselected("pickup");
    ASSERT_EQ(pickups.count(), 1);
    EXPECT_EQ(pickups.at(0).at(0).toString(), "");
    EXPECT_EQ(dismissals.count(), 0);
    EXPECT_EQ(reports, QStringList{"hide"}) << "an answer takes the notice down";
    EXPECT_TRUE(callNoticeShown) << "only the controller's next clearing call clears the flag";
}

TEST_F(CallNotice, RejectEmitsDismissIgnoreNothing) {
    QSignalSpy pickups(&platform, &xplatform::Pickup);
    QSignalSpy dismissals(&platform, &xplatform::Dismiss);
    const struct {
        const char* button;
        int dismissals;
    } cases[] = {{"reject", 1}, {"ignore", 0}, {"Pickup", 0} /* case matters */, {"Reject", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        pickups.clear();
        dismissals.clear();
        platform.CallStatus(xplatform::CallNoticeIncoming, "A", 34);
        reports.clear();
        platform.notificationselected(c.button);
        EXPECT_EQ(dismissals.count(), c.dismissals);
        EXPECT_EQ(pickups.count(), 0);
        EXPECT_EQ(reports, QStringList{"hide"});
        platform.CallStatus(xplatform::CallNoticeClear, QString(), 34);
    }
}

TEST(DesktopServices, DeviceNameIsThePasswdFullNameElseTheLogin) {
    std::string entry;
    ASSERT_EQ(vexatest::runCommand("getent passwd \"$(id -u)\"", &entry), 0);
    // login:password:uid:gid:gecos:home:shell
    QStringList fields = QString::fromStdString(entry).trimmed().split(':');
    ASSERT_GE(fields.size(), 5);
    QString full = fields[4].section(',', 0, 0).trimmed();
    EXPECT_EQ(platform.GetDeviceName(), full.isEmpty() ? fields[0] : full);
    EXPECT_FALSE(platform.GetDeviceName().isEmpty());
}

TEST(DesktopServices, FixedAnswersOfThisPlatform) {
    EXPECT_EQ(platform.systemAccentColor(), "#0078d7");
    EXPECT_FALSE(platform.systemColorHighcontrast());
    EXPECT_FALSE(platform.systemColorDiffentiate());
    EXPECT_FLOAT_EQ(platform.systemDefaultFontSize(), 12.5f);
    EXPECT_EQ(platform.RequestMicAccess(), MEDIA_ACCESS_AUTHORIZED);
    EXPECT_FALSE(platform.share("/tmp/x.wav", "audio/wav"));
    vexatest::testApplication();
    platform.RequestCameraAccess();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(DesktopServices, DarkModeFromThePortalOnTheSessionBus) {
    vexatest::testApplication();
    ASSERT_FALSE(privateBusAddress().isEmpty()) << "dbus-daemon did not start";
    ScopedEnv noOverride("VEXA_COLOR_SCHEME", nullptr);
    EXPECT_FALSE(platform.systemInDarkMode()) << "no portal on the bus";
    {
        PortalOnBus portal(1);
        ASSERT_TRUE(portal.registered());
        EXPECT_TRUE(platform.systemInDarkMode());
        ScopedEnv light("VEXA_COLOR_SCHEME", "light");
        EXPECT_FALSE(platform.systemInDarkMode()) << "the override wins";
    }
    for (unsigned scheme : {0u, 2u}) {
        PortalOnBus portal(scheme);
        ASSERT_TRUE(portal.registered());
        EXPECT_FALSE(platform.systemInDarkMode()) << scheme;
        ScopedEnv dark("VEXA_COLOR_SCHEME", "dark");
        EXPECT_TRUE(platform.systemInDarkMode()) << scheme;
    }
}

TEST(MachineIdTest, OverrideFilesAndNone) {
    ScopedEnv id("VEXA_MACHINE_ID", "000102030405060708090a0b0c0d0e0f");
    ASSERT_TRUE(LoadMachineId());
    for (int i = 0; i < MACHINE_ID_BYTES; ++i) EXPECT_EQ(UUIDbuf[i], i);

    // Not 32 hex digits: the machine's own id files decide.
    std::string fileId;
    bool haveFile = vexatest::runCommand("cat /etc/machine-id 2>/dev/null || cat /var/lib/dbus/machine-id", &fileId) == 0;
    for (const char* bad : {"0001", "zz0102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f00"}) {
        setenv("VEXA_MACHINE_ID", bad, 1);
        EXPECT_EQ(LoadMachineId(), haveFile) << bad;
        QByteArray expected = haveFile ? QByteArray::fromHex(QByteArray::fromStdString(fileId).trimmed())
                                       : QByteArray(MACHINE_ID_BYTES, '\0');
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(UUIDbuf), MACHINE_ID_BYTES), expected) << bad;
    }
}

TEST(KeyStoreGate, PortableModeNeverTouchesTheKeyStore) {
    vexatest::IsolatedHome home;
    USBdrive = true;
    EXPECT_TRUE(platform.encryptKeyStore("secret").isEmpty());
    EXPECT_TRUE(platform.encryptKeyStore(QByteArray(100, 'x')).isEmpty());
    EXPECT_TRUE(platform.decryptKeyStore("secret").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(StandardDataFolder())) << "no key made";
    USBdrive = false;
    QByteArray value = platform.encryptKeyStore("secret");
    ASSERT_FALSE(value.isEmpty());
    EXPECT_EQ(platform.decryptKeyStore(value), "secret");
    USBdrive = true;
    EXPECT_TRUE(platform.decryptKeyStore(value).isEmpty());
    USBdrive = false;
}
