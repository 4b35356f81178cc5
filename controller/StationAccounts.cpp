// The current station and the SIP accounts handed to the engine: choosing a
// station, the default SIP and service accounts, the temporary call user
// and the small queries about the current station.
#include <cstring>

#include "CZuzeLib.h"
#include "SipReasonPhrases.h"
#include "StationProtocol.h"
#include "livelib.h"

namespace {
constexpr int kMinStationDeviceRate = 44100;
constexpr int kFallbackDeviceRate = 48000;
constexpr int kCompareBytes = 256;
constexpr const char* kTemporaryCallUser = "unsetCallUser";

// Copies a UTF-8 text into a fixed field; a text that does not fit with its
// terminator leaves the field empty instead of cut.
void setField(char* field, size_t size, const QByteArray& text) {
    if (static_cast<size_t>(text.size()) >= size) {
        field[0] = 0;
        return;
    }
    std::memcpy(field, text.constData(), static_cast<size_t>(text.size()));
    field[text.size()] = 0;
}

bool sameText(const char* a, const char* b) { return std::strncmp(a, b, kCompareBytes) == 0; }
}  // namespace

void CZuzeLib::NewProfile(StationProfile* station) {
    if (!station) return;
    std::memcpy(&m_station, station, sizeof m_station);
    if (StationUsesDefaultUser(m_station)) {
        m_init.user = m_defaultSipUser.constData();
        m_init.password = m_defaultSipPassword.constData();
        m_init.displayName = m_defaultSipDisplayName.constData();
    } else {
        m_init.displayName = nullptr;
    }
    m_init.station = &m_station;
    m_init.protocol = m_station.protocol;
    m_init.codec = m_station.encoder;
    m_init.channels = m_station.channels;
    m_init.networkRate = m_station.sampleRate;
    m_init.bitrate = m_station.bitrate;
    const int rate = m_station.sampleRate >= kMinStationDeviceRate ? m_station.sampleRate : kFallbackDeviceRate;
    m_init.inputRate = rate;
    m_init.outputRate = rate;
    setAndTestAudioFormat();
    if (m_engine) Startlivelib(ENGINE_START);
}

bool CZuzeLib::isCurrentStationProfile(StationProfile* station) {
    if (!station) return false;
    return sameText(station->server, m_station.server) && sameText(station->name, m_station.name) &&
           sameText(station->description, m_station.description) && station->protocol == m_station.protocol &&
           station->bitrate == m_station.bitrate;
}

void CZuzeLib::SetDefaultUser(QString user, QString password, QString displayname) {
    m_defaultSipUser = user.toUtf8();
    m_defaultSipPassword = password.toUtf8();
    m_defaultSipDisplayName = displayname.toUtf8();
    if (m_init.station && StationUsesDefaultUser(m_station)) {
        m_init.user = m_defaultSipUser.constData();
        m_init.password = m_defaultSipPassword.constData();
        m_init.displayName = m_defaultSipDisplayName.constData();
    }
}

// Only kept: the engine's credentials come from the chosen station and the
// full engine start, so a default-user station never calls with this account.
void CZuzeLib::SetDefaultVexaUser(QString user, QString password, QString displayname) {
    m_defaultServiceUser = user.toUtf8();
    m_defaultServicePassword = password.toUtf8();
    m_defaultServiceDisplayName = displayname.toUtf8();
}

void CZuzeLib::setCallUser(const QString& user, bool temporary) {
    if (user.isEmpty() || !StationProtocolIsSip(m_station.protocol) || m_callState.load() != CALL_SIP_FREE) return;
    if (temporary) setField(m_station.description, sizeof m_station.description, QByteArray(kTemporaryCallUser));
    m_calleeParts = user.split(QLatin1Char('@'));
    setField(m_station.server, sizeof m_station.server, user.toUtf8());
    m_init.server = m_station.server;
    if (m_engine) m_engine->ReInit();
}

void CZuzeLib::unsetCallUser() {
    if (std::strncmp(m_station.description, kTemporaryCallUser, kCompareBytes) != 0) return;
    m_station.description[0] = 0;
    if (m_serverText.isEmpty() || m_serverText == QString::fromUtf8(m_station.server)) return;
    m_calleeParts = m_serverText.split(QLatin1Char('@'));
    setField(m_station.server, sizeof m_station.server, m_serverText.toUtf8());
    m_init.server = m_station.server;
    if (m_callState.load() != CALL_IDLE && m_engine) m_engine->ReInit();
}

QString CZuzeLib::getCurrentRegSipServer() {
    if (!StationProtocolIsSip(m_station.protocol)) return QString();
    if (StationUsesDefaultUser(m_station)) {
        if (m_defaultSipServer.isEmpty()) return QString();
        return QString::fromUtf8(m_defaultSipServer).split(QLatin1Char(':'), Qt::KeepEmptyParts).first();
    }
    for (const char* field : {static_cast<const char*>(m_station.user), static_cast<const char*>(m_station.server)}) {
        const QString first = QString::fromUtf8(field).split(QLatin1Char(':'), Qt::KeepEmptyParts).first();
        const QStringList parts = first.split(QLatin1Char('@'), Qt::KeepEmptyParts);
        if (parts.size() >= 2) return parts[1];
    }
    return QString();
}

QString CZuzeLib::getLastSIPresponce() { return SipStatusText(m_lastSipStatus); }
