// A controller with the program's own settings (the settings model of a
// fresh installation in a home of its own, pushed into the controller as
// the main window pushes it), polled every 100 ms by a console that acts on
// what the controller reports as the program's console does: a receive
// time-out drops the call button, a lost connection releases the connect
// button, a call that ended (hung up by the peer, cancelled, declined)
// releases the call button. Shared by the one-way feed tests and the stream-loss benchmark.
// Threads: the caller's (the application's) thread only. Lifetime: one at a
// time; it owns the settings store and the controller it sets up.
#pragma once

#include <QSettings>
#include <QVariant>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "AesCloak.h"
#include "ControllerOptions.h"
#include "IsolatedHome.h"
#include "MachineId.h"
#include "Options.h"
#include "PolledConsole.h"
#include "PortableMode.h"
#include "inisettings.h"

namespace ctltest {

constexpr int kLedNoAudio = 4;
constexpr const char* kMachineId = "000102030405060708090a0b0c0d0e0f";

struct ProgramConsole {
    vexatest::IsolatedHome home{"vexa-feed"};
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<Console> console;
    std::unique_ptr<Options> options;
    std::atomic<int> timeouts{0};
    std::atomic<int> noAudioShown{0};
    std::atomic<int> connectionsLost{0};
    std::atomic<int> callsEnded{0};  // call buttons released by an ended call

    // ownSettings: further settings of the test's own (key, value), written
    // before the program reads them.
    explicit ProgramConsole(const VirtualDeviceConfig& device, const std::map<QString, QVariant>& ownSettings = {}) {
        app();
        setenv("VEXA_MACHINE_ID", kMachineId, 1);
        LoadMachineId();
        settings = std::make_unique<QSettings>(QString::fromStdString(home.configHome()) + "/Quorvan/v4all.conf",
                                               QSettings::IniFormat);
        // The one setting of its own: the calls' media ports from a free
        // port on, not from 5004 where every test's calls would meet.
        settings->setValue("Options/RTPPort", QString::number(vexatest::freePort(vexatest::Proto::Udp)));
        for (const auto& [key, value] : ownSettings) settings->setValue(key, value);
        inisettings = settings.get();
        USBdrive = false;
        initAesCloak();
        options = std::make_unique<Options>();
        console = std::make_unique<Console>(3, 20, device);
        applyOptions();
        CZuzeLib& lib = console->c.lib;
        // The console drops the call button on a receive time-out (the
        // reports reach it queued).
        QObject::connect(
            &lib, &CZuzeLib::UpdateCall, &lib,
            [this, &lib](QString, int code) {
                if (code == CALLCODE_RECEIVE_TIMEOUT) {
                    ++timeouts;
                    lib.Mic(false);
                } else if ((code == CALLCODE_ENDED || code == CALLCODE_PEER_HUNG_UP) && lib.m_callButton.load()) {
                    ++callsEnded;
                    lib.Mic(false);
                } else if (code == CALLCODE_SRT_LOST) {
                    // The connect button released: it hangs up and frees
                    // the call button it was pressed by.
                    ++connectionsLost;
                    lib.Connect(false);
                    lib.Mic(false);
                }
            },
            Qt::QueuedConnection);
        QObject::connect(&lib, &CZuzeLib::DrawLED, &lib, [this](int v) {
            if (v == kLedNoAudio) ++noAudioShown;
        });
    }
    ~ProgramConsole() {
        console.reset();
        options.reset();
        inisettings = nullptr;
        unsetenv("VEXA_MACHINE_ID");
    }
    ProgramConsole(const ProgramConsole&) = delete;
    ProgramConsole& operator=(const ProgramConsole&) = delete;

    // What the main window pushes into the controller from the settings.
    void applyOptions() { ApplyOptionsToController(*options, console->c.lib); }
    CZuzeLib& lib() { return console->c.lib; }
};

// A station that streams MP2 at 128 kbit/s, stereo, to icecast2 (its
// Icecast mount "/feed", or its Shoutcast port above the server's) at host.
inline StationProfile streamStation(int protocol, int port, const std::string& host = "127.0.0.1") {
    StationProfile s = makeStation((host + ":" + std::to_string(port)).c_str(), protocol, 0);
    std::snprintf(s.mount, sizeof s.mount, "/feed");
    std::snprintf(s.user, sizeof s.user, "source");
    std::snprintf(s.password, sizeof s.password, "srcpass");
    s.channels = 2;
    s.bitrate = 128000;
    return s;
}

// The studio device with a tone of `frequency` at `level` (full scale 1) on
// both inputs.
inline VirtualDeviceConfig toneStudio(double frequency, double level) {
    VirtualDeviceConfig d = vexatest::studioDevice();
    VirtualInputSource tone;
    tone.kind = VirtualInputSource::Kind::Tone;
    tone.frequency = frequency;
    tone.level = level;
    d.sources = {tone, tone};
    return d;
}

}  // namespace ctltest
