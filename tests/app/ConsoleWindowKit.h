// What the tests of the console inside the real main window share: the
// window started with the controller on the virtual studio, a station of
// G.722, answers to the file dialogs and message boxes, and the level of a
// tone in the studio's output. GUI thread; the application of the shell
// tests (shellApp) must exist.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>

#include "StationProfile.h"

class MainWindow;
class QObject;
class VirtualAudioBackend;
class ZuzeWindow;
class ZuzeWindowForm;

namespace consolekit {

// Installs the virtual studio ("Studio", two channels each way) with a tone
// of frequency Hz at level (fraction of full scale) on both inputs; level 0
// gives silence. Returns it (the audio system owns it).
VirtualAudioBackend* installToneStudio(double frequency, double level);

// A fresh start of the main window: built, shown, through its start-up;
// the controller then records and plays through the studio. Null when the
// start-up did not complete.
std::unique_ptr<MainWindow> startWindow();
// The window's console.
ZuzeWindow* consoleOf(MainWindow& window);

// A station of protocol with that server: G.722, mono, 48 kHz, 64 kbit/s.
StationProfile g722Station(const char* name, const QString& server, int protocol);
// An Icecast station with that server feeding the mount "/feed" (user
// "source", password "srcpass"): MP2, stereo, 48 kHz, 128 kbit/s.
StationProfile feedStation(const char* name, const QString& server);
// The station as the phone books hand it on: controller, then console.
void choose(ZuzeWindow* console, StationProfile* station);

// Answers the next file dialog (a modal dialog of Qt's own) with path, a
// file or a folder; owner keeps the answer alive.
void answerNextFileDialog(QObject* owner, const QString& path);

// The amplitude (fraction of full scale) of a tone in the studio's output
// over the last half second.
double studioOutputTone(VirtualAudioBackend* studio, double frequency);

}  // namespace consolekit

// Answers every message box that opens with its first button (or closes
// it), keeping the texts, for as long as it lives.
struct BoxAnswerer {
    QStringList texts;
    QTimer poll;
    BoxAnswerer();
};

// A test of the console in the main window on a fresh settings store: the
// studio with a tone on its inputs, the window started, every message box
// answered; at the end no box may have opened and nothing stays on air.
class ConsoleWindowTest : public ::testing::Test {
protected:
    // The studio's input tone (level 0: silence); for SetUp.
    void startOnStudio(double frequency, double level);
    void TearDown() override;
    ZuzeWindowForm& ui();

    // What the console shows of a call that is up: the call and connect
    // buttons lit, the LED green, the call's time running (on from
    // `before`), and never a message box.
    void expectWindowShowsCall(const QString& before = QStringLiteral("00:00"));
    // The studio hears the tone (judged by its frequency) within a while
    // from now: from the first moment it is heard, not after a fixed time.
    void expectStudioHears(double hz, const std::string& when);
    // The window saved as NAME.png where VEXA_SCREENSHOT_DIR says.
    void shot(const char* name);

    std::unique_ptr<BoxAnswerer> boxes;
    VirtualAudioBackend* studio = nullptr;  // owned by the audio system
    std::unique_ptr<MainWindow> window;
    ZuzeWindow* console = nullptr;
};
