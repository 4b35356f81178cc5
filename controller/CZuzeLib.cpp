#include "CZuzeLib.h"

#include "AudioDeviceEnumeration.h"
#include "SampleWidth.h"
#include "StationProfile.h"
#include "livelib.h"

CZuzeLib* ControlZuzeLib = nullptr;

namespace {
constexpr int kLedIdle = 1;
// Stations below this rate run the devices at the fallback rate.
constexpr int kMinStationDeviceRate = 44100;
constexpr int kFallbackDeviceRate = 48000;
}  // namespace

CZuzeLib::CZuzeLib(QObject* parent)
    : QObject(parent),
      m_captureBlock(new int32_t[kEngineBlockSamples]()),
      m_playBlock(new int32_t[kEngineBlockSamples]()) {
    // The send callback is set when the controller gets its sockets.
    FillInitialEngineRecord(m_init, m_defaults, nullptr);
    InitAudioFirstTime();
}

CZuzeLib::~CZuzeLib() {
    // The device callbacks reach this object: close the units before it goes.
    AudioOff();
    DeInitAudio();
    delete m_engine;
    m_engine = nullptr;
    if (ControlZuzeLib == this) ControlZuzeLib = nullptr;
}

QList<VexaAudioDevice> CZuzeLib::availableDevices(int direction, QString driverName, QString name) {
    return AvailableAudioDevices(direction, driverName, name);
}

void CZuzeLib::TestUDPError(bool reset) {
    if (!reset) return;
    m_lastLed = kLedIdle;
    emit DrawLED(kLedIdle);
}

void CZuzeLib::onMidiMessage(int, uchar*, int) {}

void CZuzeLib::NewAudioIO(QString driverName, VexaAudioDevice input, VexaAudioDevice output, int monoInput,
                          int monoOutput, int latency, GENERATORTYPE type) {
    driver = driverName;
    Input = input;
    Output = output;
    MonoInput = monoInput;
    MonoOutput = monoOutput;
    wlatency = latency;
    generatorType = type;
    TakeStationDeviceRates();
    setAndTestAudioFormat();
}

void CZuzeLib::TakeStationDeviceRates() {
    if (!m_init.station) return;
    int rate = m_init.station->sampleRate;
    if (rate < kMinStationDeviceRate) rate = kFallbackDeviceRate;
    m_init.inputRate = rate;
    m_init.outputRate = rate;
}
