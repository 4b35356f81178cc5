// The console window on a real controller with the virtual audio backend:
// sizes and themes, the call-state display, the microphone button against
// an RTP peer on 127.0.0.1 (Space, the stop datagram, the close question),
// the PIN check, talk-back, the cue button's long press and the indicators.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "AudioSystem.h"
#include "ButtonLongPress.h"
#include "CZuzeLib.h"
#include "CallStateReaction.h"
#include "CenterBox.h"
#include "CodecId.h"
#include "TestApplication.h"
#include "LevelMeterWidget.h"
#include "MicPopup.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"
#include "RtpPayloadFormat.h"
#include "SippPeer.h"
#include "WaveFiles.h"
#include "stationpincode.h"
#include "StudioChannels.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each test builds a Rig, which makes a controller and a window, joins them through a global
// pointer and queued signals, and takes them down again when it goes out of scope. Tests drive the
// window with key presses, clicks and direct calls, then read back widget state, controller
// fields, or what a UDP or sipp peer received. Queued signals, timers and network traffic need a
// running event loop, so such results are awaited with processUntil rather than read at once.
// Message boxes block their caller, so a BoxAnswerer has to exist before the step that opens one.
// An RTP fixed header alone is 12 bytes, so a datagram of exactly that size counts as the stop and
// a larger one as audio.
constexpr int kStopDatagramBytes = 12;

// Answers the message boxes that open, clicking the button of the given text
// (the first button when none has it), and keeps their titles and texts.
struct BoxAnswerer {
    QString choice;
    QStringList titles, texts;
    QTimer poll;
    // An open modal box runs its own event loop, and the timer fires inside that loop; this is how
    // a box gets answered while the test is still blocked in the call that opened it. Stack
    // lifetime ends the polling: once the answerer is destroyed its timer stops and later boxes
    // are left alone.
    explicit BoxAnswerer(const QString& c = QString()) : choice(c) {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                titles << box->windowTitle();
                texts << box->text();
                // The first button is only a fallback. The comparison is on the complete button
                // text, so a mnemonic ampersand in a label would count as a difference and leave
                // the fallback in place.
                QAbstractButton* pick = box->buttons().isEmpty() ? nullptr : box->buttons().first();
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == choice) pick = b;
                if (pick) pick->click();
                else box->reject();
                // One box per tick. The click may close or delete widgets, so the remaining
                // pointers of the list must not be used afterwards; a second open box is handled
                // 10 ms later.
                return;
            }
        });
        poll.start(10);
    }
};

// A UDP socket on 127.0.0.1 playing the RTP peer.
class UdpPeer {
public:
    // The port is left at zero, so the kernel picks a free one and port() has to ask for it. Tests
    // can therefore run side by side without agreeing on port numbers.
    UdpPeer() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~UdpPeer() { close(fd_); }
    int port() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    // The datagrams waiting now.
    std::vector<std::vector<uint8_t>> datagrams() const {
        // Reading consumes: each datagram is handed out once, and calling this or drain() just to
        // discard the result empties the queue. The poll timeout of 0 ends the loop as soon as
        // nothing waits, so the call does not block. The buffer is larger than the biggest UDP
        // payload, so nothing is cut short, and an empty datagram is kept as an empty vector.
        std::vector<std::vector<uint8_t>> out;
        std::vector<uint8_t> buf(70000);
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            const ssize_t got = recv(fd_, buf.data(), buf.size(), 0);
            if (got < 0) break;
            out.emplace_back(buf.begin(), buf.begin() + got);
        }
        return out;
    }
    // Sizes of the datagrams waiting now.
    std::vector<int> drain() const {
        std::vector<int> sizes;
        for (const auto& d : datagrams()) sizes.push_back(int(d.size()));
        return sizes;
    }

private:
    int fd_ = -1;
};

// The largest sample magnitude of an RTP datagram in the system's own PCM
// format carrying L16: after the fixed header, the CSRCs and a header
// extension comes the one-byte payload header (format in its top two bits),
// then big-endian 16-bit samples. -1 for any other datagram.
int l16Peak(const std::vector<uint8_t>& d) {
    constexpr int kRtpVersion = 2;
    constexpr int kFormatL16 = 3;
    // The length check comes first because the two header bytes are read right after it. Masking
    // with 0x7F drops the marker bit, so a marked packet still matches its payload type.
    if (d.size() < 12 || (d[0] >> 6) != kRtpVersion || (d[1] & 0x7F) != RTP_PT_OWN) return -1;
    // The low four bits count the CSRC entries of 4 bytes each: with two of them the payload
    // starts at 12 + 8 = 20.
    size_t at = 12 + 4 * size_t(d[0] & 0x0F);
    if (d[0] & 0x10) {
        if (d.size() < at + 4) return -1;
        // The extension has a 4-byte head whose last two bytes give the length of the rest in
        // 32-bit words. A length of 1 moves the position on by 4 + 4 = 8 bytes.
        at += 4 + 4 * size_t((d[at + 2] << 8) | d[at + 3]);
    }
    if (d.size() <= at || (d[at] >> 6) != kFormatL16) return -1;
    ++at;
    int peak = 0;
    // An odd byte at the end is ignored. A payload header with no samples behind it yields 0,
    // which callers read as silence and not as a foreign datagram.
    for (; at + 1 < d.size(); at += 2) {
        // The bytes are joined unsigned and then reinterpreted as signed: FF 38 becomes 65336,
        // which is -200 and counts as a magnitude of 200. The lowest sample, -32768, is widened to
        // int before abs, so its magnitude of 32768 fits.
        const int v = int16_t(uint16_t((d[at] << 8) | d[at + 1]));
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

void installStudio(CZuzeLib& lib) {
    vexatest::installStudio();
    lib.Input = vexatest::studioChannels();
    lib.Output = vexatest::studioChannels();
}

StationProfile rtpStation(int port) {
    StationProfile s;
    // Clearing the whole profile first leaves the fields not set below, such as secureSeed,
    // password and pushToTalk, at zero. Tests that need one of them set it on the returned copy
    // before choosing the station.
    std::memset(&s, 0, sizeof s);
    std::snprintf(s.name, sizeof s.name, "%s", "Studio & B");
    std::snprintf(s.server, sizeof s.server, "127.0.0.1:%d", port);
    std::snprintf(s.user, sizeof s.user, "%s", kDefaultUserName);
    s.protocol = PROTOCOL_RTP;
    s.encoder = static_cast<int8_t>(CODEC_G722);
    s.bitrate = 64000;
    s.channels = 1;
    s.sampleRate = 48000;
    s.jitterBuffer = 100;
    return s;
}

// A controller published for the console, with the virtual studio devices.
struct Rig {
    // Declared before the window, so the controller is constructed first and destroyed last. The
    // window must not outlive it.
    CZuzeLib lib;
    std::unique_ptr<ZuzeWindow> window;
    Rig() {
        vexatest::testApplication();
        // The shell's theme search paths.
        QDir::setSearchPaths(QStringLiteral("theme"), {QStringLiteral(":/VEXAAtlas-grey")});
        QDir::setSearchPaths(QStringLiteral("product"), {QStringLiteral(":/")});
        installStudio(lib);
        // Set before the window is constructed and cleared only after it is gone, so the pointer
        // is valid for the whole life of the window.
        ControlZuzeLib = &lib;
        window = std::make_unique<ZuzeWindow>();
        // What the main window wires.
        lib.setMessageHook(ShowErrorBox);
        // Queued delivery means the window's slot runs later, from the event loop. A test that
        // provokes a signal in the controller has to process events before it can see the effect
        // in the window.
        QObject::connect(&lib, &CZuzeLib::UpdateCall, window.get(), &ZuzeWindow::UpdateCall, Qt::QueuedConnection);
        QObject::connect(&lib, &CZuzeLib::StartLevelMeter, window.get(), &ZuzeWindow::StartLevelMeter,
                         Qt::QueuedConnection);
        window->reloadTheme(0);
        window->resize(364, 842);
        window->show();
    }
    ~Rig() {
        // The window goes first, while the controller still exists, and only then are the
        // connection and the audio shut down. A test may already have reset the window itself;
        // resetting an empty pointer does nothing.
        window.reset();
        lib.Connect(false);
        lib.AudioOff();
        ControlZuzeLib = nullptr;
    }
    ZuzeWindowForm& ui() { return *window->form(); }
    void choose(StationProfile& s) {
        // The controller gets the station before the window does, so both hold the same profile by
        // the time a test presses a button.
        lib.NewProfile(&s);
        window->NewProfile(&s, 0);
    }
    // The key events are delivered before this returns, so the button state can be checked on the
    // next line. If the key leads to a message box, the call returns only after the box has been
    // answered.
    void space() { QTest::keyClick(window.get(), Qt::Key_Space); }
};

bool waitForDatagram(UdpPeer& peer, const std::function<bool(int)>& wanted, int timeoutMs = 20000) {
    return vexatest::processUntil(
        [&] {
            // Each pass takes everything that is queued, and the datagrams after a match are lost
            // with it. With sizes 172 and 12 waiting, a wait for more than 12 succeeds on the
            // first and also swallows the 12, so a later wait sees only what arrives afterwards.
            for (int size : peer.drain())
                if (wanted(size)) return true;
            return false;
        },
        timeoutMs);
}

TEST(ZuzeWindow, SizesFollowTheWindowAndThemesTheirColours) {
    Rig rig;
    // The width stays at 640 in both calls and only the height doubles, from 457 to 914. The scale
    // follows from 1 to 2, and the button grows from 70 to 140 pixels.
    rig.window->newsize(QRect(0, 0, 640, 457));
    EXPECT_FLOAT_EQ(rig.window->scale(), 1.0f);
    EXPECT_EQ(rig.ui().MicButton->width(), 70);
    rig.window->newsize(QRect(0, 0, 640, 914));
    EXPECT_FLOAT_EQ(rig.window->scale(), 2.0f);
    EXPECT_EQ(rig.ui().MicButton->width(), 140);

    const char* colours[] = {"#9d987f", "#838c93", "#9f8c6e", "rgba(255,255,255,50)"};
    for (int theme = 0; theme < 4; ++theme) {
        rig.window->reloadTheme(theme);
        EXPECT_TRUE(rig.ui().DisplayFrameMain->styleSheet().contains(QLatin1String(colours[theme]))) << theme;
    }
    // Sizes only: the colours stay.
    rig.window->reloadTheme(-1);
    // The loop ended with theme 3, so that theme's colour is the one that must survive.
    EXPECT_TRUE(rig.ui().DisplayFrameMain->styleSheet().contains(QLatin1String(colours[3])));

    // The console drawn: the display in the theme's colour, the microphone
    // button drawn. VEXA_CONSOLE_SCREENSHOT keeps the picture for a look.
    rig.window->reloadTheme(0);
    rig.window->resize(364, 842);
    QCoreApplication::processEvents();
    const QImage shot = rig.window->grab().toImage();
    if (const char* out = std::getenv("VEXA_CONSOLE_SCREENSHOT")) shot.save(QString::fromLocal8Bit(out));
    // The point lies 3 pixels inside the frame, clear of its outermost edge, and is mapped to
    // window coordinates because the picture is of the whole window.
    const QPoint display = rig.ui().DisplayFrameMain->mapTo(rig.window.get(), QPoint(3, 3));
    EXPECT_EQ(shot.pixelColor(display), QColor(QStringLiteral("#9d987f")));
}

// The extent of the dark opaque pixels of a drawn widget: what its picture
// covers.
QRect darkPixels(QWidget* w) {
    const QImage image = w->grab().toImage();
    // Starts as a null rectangle, which a union ignores, so the result is the bounding box of the
    // matching pixels alone. A picture without dark pixels gives width 0 and fails the callers'
    // width check.
    QRect covered;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128 && image.pixelColor(x, y).lightness() < 110)
                covered |= QRect(x, y, 1, 1);
    return covered;
}

TEST(ZuzeWindow, AtTheSmallestSizeEveryControlIsWholeAndReadable) {
    vexatest::testApplication();
    // What the program's own sheet gives every button on the desktop.
    const QString programSheet = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("QPushButton { min-height: 1.6em; padding: 0.2em 0.8em; } "
                                       "QToolButton { padding: 0.15em; }"));
    {
        Rig rig;
        StationProfile s = rtpStation(9);
        std::snprintf(s.name, sizeof s.name, "%s", "Echo server Amsterdam");
        rig.choose(s);
        rig.window->hide();
        rig.window->resize(320, 457);
        rig.window->show();
        // Pending layout work has to be done before any geometry is read below.
        QCoreApplication::processEvents();
        ZuzeWindowForm& ui = rig.ui();
        QWidget* console = rig.window.get();
        // The widgets may have different parents, so their own positions cannot be compared.
        // Mapping each one to the console gives rectangles in one coordinate system.
        auto inConsole = [&](QWidget* w) { return QRect(w->mapTo(console, QPoint(0, 0)), w->size()); };

        // The meter strip whole, up to its last scale label.
        EXPECT_TRUE(console->rect().contains(inConsole(ui._LevelMeter))) << ui._LevelMeter->width();
        EXPECT_TRUE(inConsole(ui.DisplayFrameVU).contains(inConsole(ui._LevelMeter)));
        EXPECT_TRUE(inConsole(ui.DisplayFrameVU).contains(inConsole(ui.status_label)));
        // The faders end above their buttons, and the buttons show their
        // pictures, not a few pixels of them.
        for (auto [fader, button] : {std::pair<QWidget*, QPushButton*>{ui.HeadPhoneLevel, ui.HeadPhoneButton},
                                     {ui.MicLevel, ui.CueButton}}) {
            SCOPED_TRACE(button->objectName().toStdString());
            EXPECT_TRUE(console->rect().contains(inConsole(button)));
            EXPECT_FALSE(inConsole(fader).intersects(inConsole(button)));
            // Geometry alone would accept a button whose padding has squeezed its picture away.
            // The dark pixels must span at least half the button's width.
            EXPECT_GE(darkPixels(button).width(), button->width() / 2);
        }
        // The station name in the console's own size, as it fits.
        EXPECT_EQ(ui.Station->text(), "Echo server Amsterdam");
        EXPECT_TRUE(ui.Station->styleSheet().isEmpty()) << ui.Station->styleSheet().toStdString();
        EXPECT_GE(ui.Station->width(), ui.Station->fontMetrics().horizontalAdvance(ui.Station->text()));
        EXPECT_GE(ui.Station->font().pixelSize(), 17);
    }
    qApp->setStyleSheet(programSheet);
}

TEST(ZuzeWindow, CallStatesDirectly) {
    Rig rig;
    StationProfile s = rtpStation(9);
    rig.choose(s);
    // An ampersand in a name is shown as itself.
    EXPECT_EQ(rig.ui().Station->text(), QStringLiteral("Studio && B"));

    // Repeating the same state alternates the text, which makes the display blink: the first and
    // third calls show the long form, the second only the caller.
    for (const char* expected : {"Incoming call from: X", "X", "Incoming call from: X"}) {
        rig.window->UpdateCall(QStringLiteral("X"), CALLCODE_INCOMING);
        EXPECT_EQ(rig.ui().Station->text(), QString::fromLatin1(expected));
    }
    rig.window->UpdateCall(QString(), CALLCODE_RINGING);
    EXPECT_TRUE(rig.ui().DisplayAntenna->styleSheet().contains(QLatin1String("DisplayAntenna-Full")));
    rig.window->UpdateCall(QString(), CALLCODE_RINGING);
    EXPECT_TRUE(rig.ui().DisplayAntenna->styleSheet().contains(QLatin1String("DisplayAntenna-Off")));

    // The button ends up released either way, so its final state cannot show that it was pressed.
    // The spy keeps each change, including the brief press.
    QSignalSpy record(rig.ui().RecordButton, &QToolButton::toggled);
    rig.window->UpdateCall(QStringLiteral("oN"), CALLCODE_RECORD_SWITCH);
    // The console's slot runs first; with no recording prepared the
    // controller refuses and the button springs back.
    bool pressed = false;
    for (const QList<QVariant>& args : record) pressed |= args.first().toBool();
    EXPECT_TRUE(pressed) << "\"oN\" presses the record button";
    EXPECT_FALSE(rig.ui().RecordButton->isChecked());
    record.clear();
    rig.window->UpdateCall(QStringLiteral("off"), CALLCODE_RECORD_SWITCH);
    EXPECT_TRUE(record.isEmpty()) << "released stays released";

    rig.window->UpdateCall(QStringLiteral("9"), CALLCODE_REGISTER_PROGRESS);
    EXPECT_EQ(rig.ui().Station->text(), QStringLiteral("SIP registering.."));
    EXPECT_EQ(rig.ui().connectTime->text(), QStringLiteral("9"));
    // The same code without a count ends the progress display and brings the station name back.
    rig.window->UpdateCall(QString(), CALLCODE_REGISTER_PROGRESS);
    EXPECT_EQ(rig.ui().Station->text(), QStringLiteral("Studio && B"));

    struct Case {
        int code;
        const char* title;
        const char* text;
    } cases[] = {
        {CALLCODE_BUSY, "Connect error", "Tried to call X\nBut that user is busy."},
        {CALLCODE_UNAVAILABLE, "Connect error", "Tried to call X\nBut that user is not online."},
        {CALLCODE_DECLINED, "Connect error", "Tried to call X\nBut that user cancelled the call."},
        {CALLCODE_REGISTER_REFUSED, "Connect error", "Wrong user name or password."},
        {CALLCODE_SERVER_TIMEOUT, "Connect error", "Can not register.\nMaybe username or password wrong ?"},
        {CALLCODE_NOT_ANSWERED, "Connect error", "No answer"},
    };
    for (const Case& c : cases) {
        // A fresh answerer for each case keeps the expected count at one. UpdateCall returns only
        // once its box is closed, so the texts can be checked straight after it.
        BoxAnswerer answer;
        rig.window->UpdateCall(QStringLiteral("X"), c.code);
        ASSERT_EQ(answer.texts.size(), 1) << c.code;
        EXPECT_EQ(answer.titles.first(), QString::fromLatin1(c.title));
        EXPECT_EQ(answer.texts.first(), QString::fromLatin1(c.text));
    }

    // The time is in milliseconds: 3723 s is 3600 + 120 + 3, shown as 1:02:03. The fields are set
    // by hand, so no call has to run for an hour.
    rig.lib.m_connectedTime = 3723000;
    rig.lib.m_callState = CALL_CONNECTED;
    rig.window->redrawConnectionTime();
    EXPECT_EQ(rig.ui().connectTime->text(), QStringLiteral("1:02:03"));
    rig.lib.m_callState = CALL_IDLE;
    rig.window->redrawConnectionTime();
    EXPECT_TRUE(rig.ui().DisplayAntenna->styleSheet().contains(QLatin1String("DisplayAntenna-Off")));

    // The parts are joined without a separator, and an empty list clears the label.
    rig.window->UpdateStatusLabel({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(rig.ui().status_label->text(), QStringLiteral("AB"));
    rig.window->UpdateStatusLabel({});
    EXPECT_TRUE(rig.ui().status_label->text().isEmpty());
}

TEST(ZuzeWindow, SpaceStartsRtpAndSendsTheStopDatagramAgain) {
    Rig rig;
    UdpPeer peer;
    StationProfile s = rtpStation(peer.port());
    rig.choose(s);
    QSignalSpy menus(rig.window.get(), &ZuzeBase::EnableMenu);

    rig.space();
    ASSERT_TRUE(rig.ui().MicButton->isChecked());
    // Both bits have to be set, so the masked value is compared with the mask and not merely
    // tested for being non-zero.
    EXPECT_EQ(rig.window->zuzeState() & (ZuzeBase::ZuzeConnected | ZuzeBase::ZuzeMicOn),
              ZuzeBase::ZuzeConnected | ZuzeBase::ZuzeMicOn);
    EXPECT_TRUE(waitForDatagram(peer, [](int size) { return size > kStopDatagramBytes; })) << "RTP reaches the peer";
    EXPECT_FALSE(rig.ui().About->isEnabled());
    ASSERT_GE(menus.count(), 1);
    EXPECT_FALSE(menus.last().first().toBool());
    EXPECT_TRUE(rig.ui().DisplayAntenna->styleSheet().contains(QLatin1String("DisplayAntenna")));

    peer.drain();
    rig.space();
    EXPECT_FALSE(rig.ui().MicButton->isChecked());
    EXPECT_EQ(rig.window->zuzeState(), 0);
    EXPECT_TRUE(waitForDatagram(peer, [](int size) { return size == kStopDatagramBytes; })) << "the stop datagram";
    EXPECT_TRUE(rig.ui().About->isEnabled());
    EXPECT_TRUE(menus.last().first().toBool());
}

TEST(ZuzeWindow, ClosingWhileOnAirAsksEvenWithTheGuardOff) {
    Rig rig;
    UdpPeer peer;
    StationProfile s = rtpStation(peer.port());
    rig.choose(s);
    rig.window->setButtonGuard(false);
    rig.space();
    ASSERT_TRUE(waitForDatagram(peer, [](int size) { return size > kStopDatagramBytes; }));
    // Audio at the peer does not by itself prove that the controller's call state has advanced, so
    // the state is awaited too before the question is tested.
    ASSERT_TRUE(vexatest::processUntil([&] { return rig.lib.m_callState >= CALL_CONNECTED; }));
    {
        BoxAnswerer no(QStringLiteral("No"));
        EXPECT_FALSE(rig.window->askClose());
        ASSERT_EQ(no.titles.size(), 1);
        EXPECT_EQ(no.titles.first(), QStringLiteral("Button Guard"));
        EXPECT_EQ(no.texts.first(), QStringLiteral("This will stop the Zuze Stream.\n\nDisconnect ?"));
    }
    // Datagrams queued before the question was answered would satisfy the next wait. Emptying the
    // socket first means that what arrives now was still in flight or sent after the "No".
    peer.drain();
    EXPECT_TRUE(waitForDatagram(peer, [](int size) { return size > kStopDatagramBytes; })) << "still sending";
    {
        BoxAnswerer yes(QStringLiteral("Yes"));
        EXPECT_TRUE(rig.window->askClose());
    }
    // Only the window is destroyed here and the controller lives on, so the stop datagram must
    // come from closing the window and not from the Rig's own teardown.
    rig.window.reset();  // the main window closes
    EXPECT_TRUE(waitForDatagram(peer, [](int size) { return size == kStopDatagramBytes; }));
}

TEST(ZuzeWindow, CancelledPinRefusesTheConnectionWithoutAPacket) {
    Rig rig;
    UdpPeer peer;
    StationProfile s = rtpStation(peer.port());
    std::snprintf(s.secureSeed, sizeof s.secureSeed, "%s", "pincode_4711");
    stationpincode pin;
    int asked = 0;
    QObject::connect(rig.window.get(), &ZuzeBase::CheckStationPinCode, rig.window.get(),
                     [&](QString name, QString seed, QString icon) {
                         ++asked;
                         // The user cancels the dialog.
                         QTimer::singleShot(50, &pin, &QDialog::reject);
                         return pin.checkPinCode(name, seed, icon, true);
                     });
    rig.choose(s);
    EXPECT_EQ(asked, 1) << "selecting a locked station asks once";

    BoxAnswerer answer;
    rig.space();
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(answer.titles.size(), 1);
    EXPECT_EQ(answer.titles.first(), QStringLiteral("Connect error"));
    EXPECT_EQ(answer.texts.first(), QStringLiteral("Pincode incorrect"));
    EXPECT_FALSE(rig.ui().MicButton->isChecked());
    EXPECT_EQ(rig.window->zuzeState(), 0);
    // Nothing went out: wait a while for any datagram.
    EXPECT_FALSE(waitForDatagram(peer, [](int) { return true; }, 1500));
}

// Waits until the peer has received `run` L16 datagrams in a row whose
// peaks are all tone (above `toneAbove`) or all silence (0).
bool waitForL16Run(UdpPeer& peer, bool tone, int& lastPeak, int run = 5) {
    constexpr int kToneAbove = 4000;  // the -12 dB generator peaks near 8200
    // Kept outside the polled function, so a run can build up over several polls. Requiring
    // several in a row keeps one leftover packet from before a switch from deciding the result.
    int inRow = 0;
    return vexatest::processUntil([&] {
        for (const auto& d : peer.datagrams()) {
            const int peak = l16Peak(d);
            // Datagrams that are not L16 are skipped without breaking the run.
            if (peak < 0) continue;
            lastPeak = peak;
            // A peak from 1 to 4000 is neither tone nor silence and restarts the count, so a fade
            // between the two cannot pass for either.
            const bool matches = tone ? peak > kToneAbove : peak == 0;
            inRow = matches ? inRow + 1 : 0;
            if (inRow >= run) return true;
        }
        return false;
    });
}

TEST(ZuzeWindow, TalkBackModeOneTogglesMicAndHeadphones) {
    Rig rig;
    UdpPeer peer;
    StationProfile s = rtpStation(peer.port());
    // L16 carries plain samples, which lets l16Peak measure loudness without a decoder. The bit
    // rate follows from the format: 48000 samples of 16 bits on one channel make 768000.
    s.encoder = static_cast<int8_t>(CODEC_L16);
    s.bitrate = 768000;
    s.pushToTalk = ZuzeWindow::TALKBACK_MUTES_HEADPHONES;
    // With a steady tone at the input, silence at the peer can only come from muting and not from
    // a quiet source.
    rig.lib.generatorType = GENERATOR_1KHZ;  // the input plays a 1 kHz tone
    rig.choose(s);
    rig.space();
    ASSERT_EQ(rig.window->zuzeState() & ZuzeBase::ZuzeMicOn, ZuzeBase::ZuzeMicOn);
    // Connected with talk-back: listening, the talk-back button shown, the
    // peer hears nothing.
    EXPECT_TRUE(rig.ui().PushToTalk->isVisible());
    EXPECT_TRUE(rig.lib.m_inputMuted);
    EXPECT_FALSE(rig.ui().CueButton->isEnabled());
    int peak = -1;
    EXPECT_TRUE(waitForL16Run(peer, false, peak)) << "listening sends silence; last peak " << peak;

    // The second round shows that returning to listening leaves everything ready to talk again.
    for (int round = 0; round < 2; ++round) {
        rig.space();  // talk: the tone reaches the peer, the headphones are muted
        EXPECT_FALSE(rig.lib.m_inputMuted);
        EXPECT_EQ(rig.lib.m_hpMute, 1);
        EXPECT_TRUE(rig.ui().HeadPhoneButton->isChecked());
        EXPECT_TRUE(rig.ui().MicButton->isChecked()) << "Space talks instead of hanging up";
        EXPECT_TRUE(waitForL16Run(peer, true, peak)) << "talking sends the tone; last peak " << peak << ", round " << round;

        rig.space();  // listen: the tone stops, headphones back a moment later
        EXPECT_TRUE(rig.lib.m_inputMuted);
        // The controller and the button are awaited together, since the headphones come back with
        // a delay and neither may stay muted.
        EXPECT_TRUE(vexatest::processUntil([&] { return rig.lib.m_hpMute == 0 && !rig.ui().HeadPhoneButton->isChecked(); }, 5000));
        EXPECT_TRUE(waitForL16Run(peer, false, peak)) << "listening sends silence; last peak " << peak << ", round " << round;
    }

    // Hanging up unmutes the input and hides the button.
    rig.ui().MicButton->setChecked(false);
    EXPECT_FALSE(rig.lib.m_inputMuted);
    EXPECT_FALSE(rig.ui().PushToTalk->isVisible());
}

TEST(ZuzeWindow, LongCuePressOpensThePopupWithoutToggling) {
    Rig rig;
    ButtonLongPress* cue = rig.ui().CueButton;
    const bool cueBefore = rig.lib.isCueOn();
    // The button is held down while processUntil runs the event loop, which lets the long-press
    // time elapse. The release comes only after the popup is visible, and it must not count as a
    // click.
    QTest::mousePress(cue, Qt::LeftButton);
    ASSERT_TRUE(vexatest::processUntil([&] { return rig.window->micPopup()->isVisible(); }, 5000));
    QTest::mouseRelease(cue, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.lib.isCueOn(), cueBefore);
    EXPECT_EQ(cue->isChecked(), cueBefore);
    rig.window->micPopup()->hide();

    // A short click switches cue.
    QTest::mouseClick(cue, Qt::LeftButton);
    EXPECT_EQ(rig.lib.isCueOn(), !cueBefore);
    EXPECT_EQ(cue->isChecked(), !cueBefore);
}

TEST(ZuzeWindow, MicFaderTypeKeepsTheGain) {
    Rig rig;
    // The fader positions are offset by 20 from the gain: 20 is 0 dB, 0 is -20 dB, and 30 on the
    // headphone fader gives 10 dB.
    EXPECT_EQ(rig.ui().MicLevel->value(), 20);
    EXPECT_DOUBLE_EQ(rig.lib.m_micGain, 0.0);
    rig.ui().MicLevel->setValue(0);
    EXPECT_DOUBLE_EQ(rig.lib.m_micGain, -20.0);
    rig.ui().HeadPhoneLevel->setValue(30);
    EXPECT_DOUBLE_EQ(rig.lib.m_hpLevel, 10.0);
}

TEST(ZuzeWindow, RefusedPlayFilesAreDroppedWithTheirMessage) {
    Rig rig;
    vexatest::ScratchDir dir("vexa-console-play");
    // The WAVE reader takes 8 bits and up: a narrower file is refused.
    vexatest::WaveSpec spec;
    // The header announces 4 bits per sample, which is what gets the file refused; the samples
    // themselves do not matter.
    spec.bits = 4;
    spec.samples.assign(4800 * 2, 0);
    const std::string eightBit = dir.file("narrow.wav");
    ASSERT_TRUE(vexatest::WriteBytes(eightBit, vexatest::BuildWave(spec)));
    QSignalSpy uploads(rig.window.get(), &ZuzeBase::UpdateUploadFile);
    {
        BoxAnswerer answer;
        rig.window->NewPlayName(QString::fromStdString(eightBit));
        ASSERT_EQ(answer.titles.size(), 1);
        EXPECT_EQ(answer.titles.first(), QStringLiteral("Can not load file"));
        EXPECT_EQ(answer.texts.first(), QStringLiteral("Only 16, 24 or 32-bit files allowed."));
    }
    EXPECT_EQ(rig.ui().PlayFile->text(), QStringLiteral("Play from... press me"));
    ASSERT_GE(uploads.count(), 1);
    // A refusal also announces an empty file name, so listeners drop whatever play file they had.
    EXPECT_TRUE(uploads.last().first().toString().isEmpty());
    {
        // Another kind of file is dropped without a word.
        BoxAnswerer answer;
        rig.window->NewPlayName(QString::fromStdString(dir.file("notes.txt")));
        EXPECT_TRUE(answer.titles.isEmpty());
    }
    // A good file becomes the play file.
    const std::string good = dir.wave("good.wav", 2, 16, std::vector<int32_t>(9600, 0));
    BoxAnswerer none;
    rig.window->NewPlayName(QString::fromStdString(good));
    EXPECT_TRUE(none.titles.isEmpty());
    EXPECT_EQ(uploads.last().first().toString(), QString::fromStdString(good));
}

StationProfile sipStation(const std::string& server) {
    // The user name stays the default unless a test replaces it. The registration tests put the
    // registrar's address into the user field, while the server field names the party to call.
    StationProfile s = rtpStation(9);
    std::snprintf(s.server, sizeof s.server, "%s", server.c_str());
    s.protocol = PROTOCOL_SIP;
    return s;
}

std::string sipScenario(const char* name) { return vexatest::sourceDir() + "/tests/sip/scenarios/" + name; }

// Presses the microphone button and waits for the first message box.
bool pressAndWaitForBox(Rig& rig, BoxAnswerer& answer, int timeoutMs = 30000) {
    rig.space();
    // The answerer stores the title before the text, so once a text is there both can be read.
    return vexatest::processUntil([&] { return !answer.texts.isEmpty(); }, timeoutMs);
}

TEST(ZuzeWindowCallStates, RefusedCallsShowTheirTexts) {
    // Without sipp the test fails; it is not skipped.
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    struct Case {
        const char* status;
        const char* text;
    } cases[] = {
        {"486", "\nBut that user is busy."},
        {"480", "\nBut that user is not online."},
        {"603", "\nBut that user cancelled the call."},
    };
    for (const Case& k : cases) {
        vexatest::SippPeer callee;
        ASSERT_TRUE(callee.start(callee.instantiate(sipScenario("uas_refuse.xml"), {{"CODE", k.status}}), ""));
        Rig rig;
        rig.lib.SetSIPDefaults(QString(), QString(), 0, 0, 0, 0, {}, 3, 20, false);
        StationProfile s = sipStation("bob@127.0.0.1:" + std::to_string(callee.port()));
        rig.choose(s);
        BoxAnswerer answer;
        ASSERT_TRUE(pressAndWaitForBox(rig, answer)) << k.status << callee.log();
        EXPECT_EQ(answer.titles.first(), QStringLiteral("Connect error"));
        // The callee as the controller names it, then the reason.
        const QString text = answer.texts.first();
        // The message is checked in three pieces because the controller may write more around the
        // address than the test passed in.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Tried to call "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("bob@127.0.0.1"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString::fromLatin1(k.text))) << text.toStdString();
        // The box is answered before the button has necessarily been released, so the release is
        // awaited separately.
        EXPECT_TRUE(vexatest::processUntil([&] { return !rig.ui().MicButton->isChecked(); }, 5000));
        EXPECT_EQ(callee.wait(15000), 0) << callee.log();
    }
}

TEST(ZuzeWindowCallStates, UnansweredCallSaysNoAnswer) {
    // The socket is bound but not read. A closed port could be reported back as unreachable,
    // whereas an open one swallows the request and leaves the caller to time out.
    UdpPeer callee;  // takes the INVITE and never answers
    Rig rig;
    rig.lib.SetSIPDefaults(QString(), QString(), 0, 0, 0, 0, {}, 3, 1, false);
    StationProfile s = sipStation("bob@127.0.0.1:" + std::to_string(callee.port()));
    rig.choose(s);
    BoxAnswerer answer;
    ASSERT_TRUE(pressAndWaitForBox(rig, answer));
    EXPECT_EQ(answer.texts.first(), QStringLiteral("No answer"));
    EXPECT_TRUE(vexatest::processUntil([&] { return !rig.ui().MicButton->isChecked(); }, 5000));
}

TEST(ZuzeWindowCallStates, RegistrationRefusedAndUnanswered) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    {
        vexatest::SippPeer registrar;
        ASSERT_TRUE(
            registrar.start(registrar.instantiate(sipScenario("registrar_answer.xml"), {{"CODE", "403"}}), ""));
        Rig rig;
        rig.lib.SetSIPDefaults(QString(), QString(), 0, 0, 0, 0, {}, 3, 20, false);
        StationProfile s = sipStation("dave");
        std::snprintf(s.user, sizeof s.user, "carol@127.0.0.1:%d", registrar.port());
        std::snprintf(s.password, sizeof s.password, "secret");
        rig.choose(s);
        BoxAnswerer answer;
        ASSERT_TRUE(pressAndWaitForBox(rig, answer)) << registrar.log();
        EXPECT_EQ(answer.texts.first(), QStringLiteral("Wrong user name or password."));
    }
    {
        UdpPeer dead;  // takes the REGISTER and never answers
        Rig rig;
        rig.lib.SetSIPDefaults(QString(), QString(), 0, 0, 0, 0, {}, 3, 20, false);
        StationProfile s = sipStation("dave");
        std::snprintf(s.user, sizeof s.user, "carol@127.0.0.1:%d", dead.port());
        std::snprintf(s.password, sizeof s.password, "secret");
        rig.choose(s);
        BoxAnswerer answer;
        // With SIP's standard timers an unanswered REGISTER is given up after 32 s, which is
        // longer than the helper's default wait of 30 s.
        ASSERT_TRUE(pressAndWaitForBox(rig, answer, 60000));
        EXPECT_EQ(answer.texts.first(), QStringLiteral("Can not register.\nMaybe username or password wrong ?"));
        // The connection is released (the microphone button only follows
        // while the connect button is the visible one).
        EXPECT_TRUE(vexatest::processUntil([&] { return !(rig.window->zuzeState() & ZuzeBase::ZuzeConnected); }, 5000));
        EXPECT_FALSE(rig.ui().ConnectButton->isChecked());
    }
}

}  // namespace
