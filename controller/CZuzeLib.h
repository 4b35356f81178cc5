// The engine controller: the one object between the user interface and the
// audio engine. It owns the engine record and the engine object, the audio
// device switch and the entries through which the device callbacks reach
// the engine.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "ConnectionDefaults.h"
#include "EngineGate.h"
#include "TestToneGenerator.h"
#include "VexaAudioDevice.h"
#include "initlive.h"

class livelib;

// The test generator that may replace the input audio.
typedef int GENERATORTYPE;
enum : GENERATORTYPE {
    GENERATOR_OFF = 0,
    GENERATOR_100HZ = 1,
    GENERATOR_1KHZ = 2,
};

// Results of CZuzeLib::AudioOn.
enum : int {
    AUDIO_ON_OK = 0,
    AUDIO_ON_INPUT_FAILED = 5,
    AUDIO_ON_OUTPUT_FAILED = 6,
};

// The controller's call state in which audio is sent.
constexpr int kCallStateConnected = 10;

class CZuzeLib : public QObject {
    Q_OBJECT
public:
    explicit CZuzeLib(QObject* parent = nullptr);
    ~CZuzeLib() override;

    // Audio devices.
    QList<VexaAudioDevice> availableDevices(int direction, QString driver, QString name);
    void setAndTestAudioFormat();
    // Opens and starts both directions: AUDIO_ON_OK (also when already on),
    // AUDIO_ON_INPUT_FAILED or AUDIO_ON_OUTPUT_FAILED with nothing left open.
    int AudioOn(int = 0, int = 0);
    int AudioOff();
    void InitAudioFirstTime();
    void DeInitAudio();
    void MidiOpen(bool);
    // With true, resets the connection LED to 1.
    void TestUDPError(bool reset);
    // Both device rates become the current station's rate, 48000 for a
    // station below 44100; without a station they stay as they are.
    void TakeStationDeviceRates();
    static int CheckChannels(struct FileToPublish* list, int count);  // 0 cancelled, else the channels to render

    // The audio selection, written by the selection dialog and NewAudioIO.
    QString driver;
    VexaAudioDevice Input;
    VexaAudioDevice Output;
    std::atomic<int> MonoInput{0};   // 0 default, 1 left, 2 right, 3 both as a mono input
    std::atomic<int> MonoOutput{0};  // 0 both, 1 left, 2 right for mono audio
    int wlatency = -1;               // driver latency in ms, negative for the default
    std::atomic<GENERATORTYPE> generatorType{GENERATOR_OFF};

    // The engine (null while none runs), its record and the busy gate that
    // keeps the audio entries out of it while it is started or rebuilt.
    livelib* m_engine = nullptr;
    initlive m_init;
    EngineGate m_busy;
    int m_inputBits = 32;
    int m_outputBits = 32;

    // What decides whether captured audio is sent.
    std::atomic<int> m_callState{0};
    std::atomic<bool> m_callButton{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_serverMode{false};
    std::atomic<bool> m_receiveAlways{false};

public slots:
    void onMidiMessage(int devix, uchar* buffer, int size);
    // The device callbacks' entries (audio threads).
    int AudioOutputBuffer(int32_t* buff, int size);
    int AudioInputBuffer(int32_t* buff, int size, qlonglong timestamp_us = 0);
    void NewAudioIO(QString driver, VexaAudioDevice Input, VexaAudioDevice Output, int MonoInput, int MonoOutput,
                    int wlatency, GENERATORTYPE type = GENERATOR_OFF);

signals:
    void DrawLED(int state);

private:
    bool sendAllowed() const;

    ConnectionDefaults m_defaults;
    int m_lastLed = 1;
    TestToneGenerator m_tone;
    // Blocks for 16- and 24-bit device samples, one per audio thread.
    std::unique_ptr<int32_t[]> m_captureBlock;
    std::unique_ptr<int32_t[]> m_playBlock;
};

// The one controller, published by its creator.
extern CZuzeLib* ControlZuzeLib;
// True while both audio units are started.
extern std::atomic<bool> AudioIsOn;
