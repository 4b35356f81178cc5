// Engine start, restart and stop, and the levels every start applies.
#include <cstring>

#include "CZuzeLib.h"
#include "CodecId.h"
#include "PlatformCalls.h"
#include "StationProtocol.h"
#include "UserAgents.h"
#include "livelib.h"

namespace {
constexpr double kMutedDb = -100.0;
// Subtracted from the cue level to put the cue before the headphone fader.
constexpr int kCueBeforeHeadphones = 200;
constexpr int kDecodeAheadMs = 20;
constexpr int kProtocolPack = 11;
constexpr int16_t kLevelReleaseMs = 300;
constexpr int kFastTickMs = 1;
constexpr int kTickMs = 10;
// Option values of the engine start.
constexpr int kSipReservedOn = 1;
constexpr int kSipDnsNaptrAndSrv = 2;
constexpr int kStatsExtensionSip = 1;
constexpr int kStatsExtensionOther = 2;
constexpr int kStatsExtensionOff = 0;
constexpr int kNoAudioTimeoutOtherS = 2;
constexpr int kRecordModeSeparateFiles = 5;
constexpr int kMonitorLatencyWasapi = 0;

bool isSip(int protocol) { return StationProtocolIsSip(protocol); }
bool isSrt(int protocol) { return protocol == PROTOCOL_SRT_TX || protocol == PROTOCOL_SRT_RX; }

// The codecs whose packets come every millisecond or so: the ticker runs at 1 ms.
bool needsFastTicks(int codec) {
    return codec == CODEC_L16 || codec == CODEC_VUZU || codec == CODEC_VUZU24 || codec == CODEC_VUZU24_SURR ||
           codec == CODEC_L24;
}

}  // namespace

void CZuzeLib::setTickerInterval(int ms) {
    if (m_workerPending) m_workerPending->setInterval(ms);
}

void CZuzeLib::tickForSendCodec() { setTickerInterval(needsFastTicks(m_init.codec) ? kFastTickMs : kTickMs); }

void CZuzeLib::applyLevels() {
    if (!m_engine) return;
    m_engine->SetProcessing(m_xtalk, 0.0, 0.0, m_processing);
    double cue = kMutedDb;
    if (m_cueOn) cue = m_cueAfterHp ? m_cueLevel : m_cueLevel - kCueBeforeHeadphones;
    m_engine->SetCUELevel(cue);
    applyInputGain();
    const double hp = m_hpMute != 0 ? kMutedDb : m_hpLevel;
    m_engine->SetHPLevel(hp, hp);
    m_engine->SetPlayLevel(m_playLevel, m_playLevel, m_playRouting);
}

void CZuzeLib::applyInputGain() {
    if (!m_engine) return;
    const double gain = m_inputMuted ? kMutedDb : m_micGain;
    m_engine->SetInputGain(gain, gain);
}

void CZuzeLib::updateCue() {
    if (!m_engine) return;
    double cue = kMutedDb;
    if (m_cueOn) cue = m_cueAfterHp ? m_cueLevel : m_cueLevel - kCueBeforeHeadphones;
    m_engine->SetCUELevel(cue);
}

void CZuzeLib::SetXTalkCompensation(bool on) {
    m_xtalk = on ? XTALK_ON : XTALK_OFF;
    if (!m_engine) return;
    m_engine->SetProcessing(m_xtalk, 0.0, 0.0, m_processing);
    applyInputGain();
}

int CZuzeLib::Startlivelib(int mode) {
    m_busy.close();
    m_init.receiveStatus = RECEIVE_RESET;
    emit StartLevelMeter(true);
    const int stationProtocol = m_init.station ? m_init.station->protocol : m_init.protocol;

    if (m_engine) {
        if (mode == ENGINE_RESTART_SEND) {
            m_engine->RestartEncoder();
            applyLevels();
        } else if (mode == ENGINE_RESTART_RECEIVE) {
            m_remoteChangeSeen = false;
            if (StationProtocolIsPlainRtp(stationProtocol) && m_init.station &&
                static_cast<uint8_t>(m_init.station->encoder) == CODEC_FOLLOW_CALLER)
                m_init.codec = CODEC_FOLLOW_CALLER;
            m_engine->setOption(OPTION_NO_AUDIO_TIMEOUT, isSip(stationProtocol) ? m_rtpTimeout : kNoAudioTimeoutOtherS);
            m_engine->RestartDecoder();
        } else {
            m_inputMuted = false;
            m_engine->SetInputGain(m_micGain, m_micGain);
            if (m_init.protocol >= PROTOCOL_RTP) {
                m_engine->ReInit();
                applyLevels();
            }
        }
        m_busy.open();
        return 0;
    }

    // Full start.
    m_inputMuted = false;
    std::memset(m_init.receivedRemoteFlags, 0, sizeof m_init.receivedRemoteFlags);
    m_init.decodeAheadMs = kDecodeAheadMs;
    m_init.monoInputMode = MonoInput.load();
    m_sipUserAgent = SipUserAgent;
    m_init.userAgent = m_sipUserAgent.constData();
    m_init.pack = kProtocolPack;
    m_init.streamKeyA = nullptr;
    m_init.streamKeyB = nullptr;
    m_init.deviceName = nullptr;

    UpdateInterfaces();

    bool useIPv6;
    if (isSip(stationProtocol)) {
        std::memset(&m_init.localCall, 0, sizeof m_init.localCall);
        m_init.displayName = m_defaultSipDisplayName.constData();
        m_registrar = m_defaultSipServer;
        // The engine empties the text in place: it needs storage of its own,
        // also when the text is empty.
        m_registrar.reserve(m_registrar.size() + 1);
        m_init.sipServer = m_registrar.data();
        m_init.user = m_defaultSipUser.constData();
        m_init.password = m_defaultSipPassword.constData();
        m_init.identityCount = m_extraIdentities.size();
        m_identityPointers.reset(new const char*[m_extraIdentities.size() + 1]);
        for (int i = 0; i < m_extraIdentities.size(); ++i) m_identityPointers[i] = m_extraIdentities[i].constData();
        m_identityPointers[m_extraIdentities.size()] = nullptr;
        m_init.identityList = m_identityPointers.get();
        useIPv6 = m_enableIPv6 != 0 && !m_localIPv6Text.isEmpty();
        if (stationProtocol == PROTOCOL_SC_SIP && m_ipv6Addresses.size() < 2 && m_ipv4Addresses.size() > 1)
            useIPv6 = false;
        m_init.localIPv6 = useIPv6 ? m_localIPv6Text.constData() : nullptr;
        m_init.localIPv4 = m_localIPv4Text.constData();
    } else {
        m_init.user = m_defaultSipUser.constData();
        m_init.password = m_defaultSipPassword.constData();
        useIPv6 = m_enableIPv6 != 0;
    }

    m_redialOnTimeout = m_init.station && m_init.station->redial != 0;
    m_init.sdpJitterLines = 0;
    m_init.levelTc1Ms = 0;
    m_init.levelTc2Ms = kLevelReleaseMs;

    if (m_defaultSipUser.isEmpty() || m_defaultSipPassword.isEmpty()) {
        if (m_guestName.isEmpty()) m_guestName = controllerplatform::GetDeviceName().toUtf8();
        m_init.deviceName = m_guestName.constData();
    }

    m_engine = new livelib;
    m_engine->Init(&m_init);
    m_receiveProtocol.store(m_init.protocol, std::memory_order_relaxed);

    const int protocol = m_init.protocol;
    m_engine->setOption(OPTION_SIP_IPV6, useIPv6 ? 1 : 0);
    m_engine->setOption(OPTION_SIP_RESERVED, kSipReservedOn);
    m_engine->setOption(OPTION_SIP_CLEAR_MODE, m_init.station ? m_init.station->clearMode : 0);
    m_engine->setOption(OPTION_SIP_NAPTR_SRV, kSipDnsNaptrAndSrv);
    m_engine->setOption(OPTION_SIP_TRANSPORT, m_sipTransport);
    m_engine->setOption(OPTION_SIP_DSCP, m_sipDscp);
    m_engine->setOption(OPTION_SIP_SESSION_TIMER, m_sipSessionTimer);
    m_engine->setOption(OPTION_STATS_EXTENSION, isSip(protocol) ? kStatsExtensionSip : kStatsExtensionOther);
    if (isSrt(protocol)) m_engine->setOption(OPTION_STATS_EXTENSION, kStatsExtensionOff);
    m_engine->setOption(OPTION_NO_AUDIO_TIMEOUT, isSip(protocol) ? m_rtpTimeout : kNoAudioTimeoutOtherS);
    m_engine->setOption(OPTION_RECORD_MODE, m_recordMode == kRecordModeSeparateFiles ? 0 : m_recordMode);
    m_engine->setOption(OPTION_ALERT_TIMEOUT, m_rtpTimeoutAlarm);
    if (driver.contains(QStringLiteral("Wasapi"), Qt::CaseSensitive))
        m_engine->setOption(OPTION_MONITOR_LATENCY, kMonitorLatencyWasapi);

    tickForSendCodec();
    applyLevels();
    m_busy.open();
    emit ZuzeActive(true);
    return 0;
}

void CZuzeLib::deleteEngine() {
    emit StartLevelMeter(false);
    m_busy.close();
    delete m_engine;
    m_engine = nullptr;
    m_init.receiveStatus = RECEIVE_RESET;
    emit ZuzeActive(false);
    m_busy.open();
    setTickerInterval(kTickMs);
}

void CZuzeLib::Stoplivelib() { deleteEngine(); }
