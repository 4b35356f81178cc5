#include "CZuzeLib.h"

#include <QMutexLocker>
#include <QSettings>

#include "AudioDeviceEnumeration.h"
#include "SampleWidth.h"
#include "StationProfile.h"
#include "livelib.h"

CZuzeLib* ControlZuzeLib = nullptr;

namespace {
// Stations below this rate run the devices at the fallback rate.
constexpr int kMinStationDeviceRate = 44100;
constexpr int kFallbackDeviceRate = 48000;
constexpr int kDefaultRtpPort = 5004;
constexpr int kEngineReceiveBufferBytes = 1700;
constexpr int kDefaultAnswerTimeoutMs = 20000;

// The input filter bands before the user changes anything: a low cut at
// 80 Hz (off until switched on) and a presence band at 100 Hz.
constexpr int16_t kLowCutHz = 80;
constexpr uint16_t kLowCutQ = 1;
constexpr int16_t kPresenceHz = 100;
constexpr int16_t kPresenceGain = 205;
constexpr uint16_t kPresenceQ = 60;
}  // namespace

bool SSendUDP(uint8_t* data, int len) {
    CZuzeLib* controller = ControlZuzeLib;
    return controller != nullptr && controller->SendUDP(data, len);
}

CZuzeLib::CZuzeLib(QObject* parent)
    : QObject(parent),
      m_ring(new ReceiveSlot[kReceiveRingSlots]),
      m_captureBlock(new int32_t[kEngineBlockSamples]()),
      m_playBlock(new int32_t[kEngineBlockSamples]()) {
    m_ringIndex = 0;
    m_localRtpPorts.append(LocalRtpPort{kDefaultRtpPort, QString()});

    QSettings settings(QStringLiteral("Quorvan"), QStringLiteral("v4all"));
    LoadConnectionDefaults(m_defaults, settings);
    for (auto& buffer : m_receiveBuffers) buffer.reset(new char[kEngineReceiveBufferBytes]());
    FillInitialEngineRecord(m_init, m_defaults, &SSendUDP);

    m_processing = OutputProcessing{};
    m_processing.filterFreq[0] = kLowCutHz;
    m_processing.filterGain[0] = 0;
    m_processing.filterQ[0] = kLowCutQ;
    m_processing.filterType[0] = FILTER_OFF;
    m_processing.filterType[1] = FILTER_OFF;
    m_processing.filterFreq[2] = kPresenceHz;
    m_processing.filterGain[2] = kPresenceGain;
    m_processing.filterQ[2] = kPresenceQ;
    m_processing.filterType[2] = FILTER_OFF;
    m_processing.gainOffsetDb = 0;
    m_processing.eqOn = 0;
    m_processing.processingOn = 1;
    m_xtalk = XTALK_OFF;

    InitAudioFirstTime();
    m_callState = CALL_IDLE;
    setWorkerPendingThread(true);
    m_anyIPv6 = QHostAddress(QHostAddress::AnyIPv6);
    m_anyIPv4 = QHostAddress(QHostAddress::AnyIPv4);
    m_nicIndex = -1;
    m_answerTimeout = kDefaultAnswerTimeoutMs;
}

CZuzeLib::~CZuzeLib() {
    // The ticker's pass reaches this object: end it before anything goes.
    setWorkerPendingThread(false);
    // The device callbacks reach this object: close the units before it goes.
    AudioOff();
    DeInitAudio();
    // A recording still running keeps what it holds.
    if (m_recording.exchange(false)) {
        QMutexLocker lock(&m_recordDiskLock);
        if (m_inRecorder) m_inRecorder->StopFile();
        if (m_outRecorder) m_outRecorder->StopFile();
    }
    freePlayEntries();
    {
        std::lock_guard<QMutex> guard(m_connectLock);
        m_sendGate.close();
        m_audioSockets.clear();
        m_videoSockets.clear();
        m_sendGate.open();
    }
    m_busy.close();
    delete m_engine;
    m_engine = nullptr;
    m_busy.open();
    if (ControlZuzeLib == this) ControlZuzeLib = nullptr;
}

QList<VexaAudioDevice> CZuzeLib::availableDevices(int direction, QString driverName, QString name) {
    return AvailableAudioDevices(direction, driverName, name);
}

void CZuzeLib::onMidiMessage(int, uchar*, int) {}

void CZuzeLib::VexaAudioInputDevice() {}

void CZuzeLib::VexaAudioOutputDevice() {}

void CZuzeLib::udperror(QAbstractSocket::SocketError) {}

QString CZuzeLib::getLastConnected() { return m_lastConnected; }

void CZuzeLib::UpdatePresence() {}

void CZuzeLib::TakeStationDeviceRates() {
    if (!m_init.station) return;
    int rate = m_init.station->sampleRate;
    if (rate < kMinStationDeviceRate) rate = kFallbackDeviceRate;
    m_init.inputRate = rate;
    m_init.outputRate = rate;
}
