// What the console polls (levels, connection quality, status tags) and the
// monitoring settings it changes (cue, low cut).
#include "CodecId.h"
#include "CZuzeLib.h"
#include "StationProtocol.h"
#include "livelib.h"

namespace {
constexpr double kMutedInputDb = -100.0;
constexpr int kReceiveStatusMask = 7;

bool isSurround(int codec) {
    return codec == CODEC_L16_SURR || codec == CODEC_VUZU24_SURR || codec == CODEC_L24_SURR ||
           codec == CODEC_AAC_LD_SURR || codec == CODEC_AAC_ELD_SURR;
}
bool sendOnly(int protocol) {
    return protocol == PROTOCOL_ICECAST || protocol == PROTOCOL_SHOUTCAST || protocol == PROTOCOL_MULTICAST_SOURCE ||
           protocol == PROTOCOL_SRT_TX;
}
bool receiveOnly(int protocol, int codec) {
    return protocol == PROTOCOL_MULTICAST_RECEIVER || protocol == PROTOCOL_SRT_RX || codec >= CODEC_NO_ENCODING;
}
void fillNothing(level* l) {
    for (int i = 0; i < LEVEL_CHANNELS; ++i) l->bar[i] = l->peak[i] = LEVEL_NOTHING;
}
// The tag of one direction; false when the direction gets none.
bool channelTag(int codec, int channels, bool receiveSide, QString& tag) {
    if (isSurround(codec)) {
        if (channels == 6) tag = QStringLiteral("5.1");
        else if (channels == 8) tag = QStringLiteral("7.1");
        else return false;
        return true;
    }
    if (channels == 1 || (receiveSide && channels == 0)) tag = QStringLiteral(" ");
    else if (channels == 2) tag = QStringLiteral("S");
    else tag = QString("%1C").arg(channels);
    return true;
}
}  // namespace

bool CZuzeLib::GetLevels(level* sent, level* received) {
    const int protocol = m_init.protocol;
    const int codec = m_init.codec;
    livelib* engine = m_engine;
    sent->channels = receiveOnly(protocol, codec) ? 0 : engine ? m_init.channels : LEVEL_NO_ENGINE;
    received->channels = sendOnly(protocol) ? 0 : engine ? m_init.outputDeviceChannels : LEVEL_NO_ENGINE;
    if (!engine) {
        fillNothing(sent);
        fillNothing(received);
        return false;
    }
    const bool sip = StationProtocolIsSip(protocol);
    const int state = m_callState.load();
    if (sendOnly(protocol) || (sip && state < CALL_CONNECTED))
        fillNothing(received);
    else
        engine->GetNetLevel(received->peak, received->bar);
    if (receiveOnly(protocol, codec)) {
        fillNothing(sent);
    } else if (m_serverMode.load() || m_callButton.load() || m_playing.load() || (sip && state >= CALL_SIP_FREE)) {
        engine->GetNetOutLevel(sent->peak, sent->bar);
    } else {
        fillNothing(sent);
    }
    return true;
}

void CZuzeLib::GetConnectionQuality(ConnectionQuality* remote, ConnectionQuality* local) {
    const int protocol = m_init.protocol;
    const bool sipNotUp = StationProtocolIsSip(protocol) && m_callState.load() < CALL_CONNECTED;
    if (m_engine && m_showQuality && !sipNotUp) {
        m_engine->GetConnectionQuality(remote, local);
    } else {
        remote->jitterPercent = local->jitterPercent = -1;
        remote->sequenceErrors = local->sequenceErrors = 0;
        local->duplicates = 0;
    }
    const bool duplicates = m_engine && m_showQuality && !sipNotUp && local->duplicates > 0;
    if (!GetConnectionStatus(duplicates) || m_statusTags.isEmpty()) return;
    // A one-way connection keeps only its own direction's tag.
    QString tag;
    if (m_init.codec >= CODEC_NO_ENCODING || protocol == PROTOCOL_MULTICAST_RECEIVER || protocol == PROTOCOL_SRT_RX)
        m_statusTags = channelTag(m_init.returnCodec, m_init.returnChannels, true, tag) ? QStringList{tag} : QStringList{};
    else if (sendOnly(protocol))
        m_statusTags = channelTag(m_init.codec, m_init.channels, false, tag) ? QStringList{tag} : QStringList{};
    emit UpdateStatusLabel(m_statusTags);
}

bool CZuzeLib::GetConnectionStatus(bool duplicates) {
    QStringList tags;
    const int protocol = m_init.protocol;
    const bool sipNotUp = StationProtocolIsSip(protocol) && m_callState.load() < CALL_CONNECTED;
    if (m_engine && (m_init.receiveStatus & kReceiveStatusMask) != RECEIVE_RESET && m_showQuality && !sipNotUp) {
        QString tag;
        if (channelTag(m_init.codec, m_init.channels, false, tag)) tags << tag;
        tags << QStringLiteral("\n") << (duplicates ? QStringLiteral("SC") : QStringLiteral("  "))
             << QStringLiteral("\n");
        if (channelTag(m_init.returnCodec, m_init.returnChannels, true, tag)) tags << tag;
    }
    const bool changed = tags != m_statusTags;
    m_statusTags = tags;
    return changed;
}

void CZuzeLib::setCueOn(bool on) {
    m_cueOn = on;
    updateCue();
}

void CZuzeLib::setPostHPCue(bool on) {
    m_cueAfterHp = on;
    updateCue();
}

void CZuzeLib::setCueLevel(int dB) {
    m_cueLevel = dB;
    updateCue();
}

void CZuzeLib::setLoCut(bool on) {
    m_processing.filterType[0] = on ? FILTER_LOW_CUT : FILTER_OFF;
    m_processing.eqOn = on ? 1 : 0;
    if (!m_engine) return;
    m_engine->SetProcessing(m_xtalk, 0.0, 0.0, m_processing);
    const double gain = m_inputMuted ? kMutedInputDb : m_micGain;
    m_engine->SetInputGain(gain, gain);
}
