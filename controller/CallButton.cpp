// The call button and the SIP call steps it starts: placing, taking and
// declining a call, and the changes of a running call's destinations.
#include <cstring>

#include "CZuzeLib.h"
#include "CodecId.h"
#include "PlatformCalls.h"
#include "StationProtocol.h"
#include "livelib.h"
#include "xplatform.h"

namespace {
constexpr uint8_t kCompatComrex = 3;
constexpr double kMutedGainDb = -100.0;

bool waitsForCaller(const QString& server) {
    return server.compare(QLatin1String("autoanswer"), Qt::CaseInsensitive) == 0 ||
           server.compare(QLatin1String("waitforcall"), Qt::CaseInsensitive) == 0;
}
}  // namespace

bool CZuzeLib::StationWaitsForCalls() const {
    return m_init.station && waitsForCaller(QString::fromUtf8(m_init.station->server));
}

bool CZuzeLib::CheckZEZOZ() {
    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    if (!StationProtocolIsSip(protocol)) return false;
    const bool registrar = m_init.sipServer && m_init.sipServer[0];
    const bool user = m_init.user && m_init.user[0];
    return registrar && !user;
}

int CZuzeLib::SendInvite() {
    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    if (StationProtocolIsSip(protocol) && m_callState.load() == CALL_SIP_FREE && CheckZEZOZ())
        return CONNECT_ANONYMOUS_UNSUPPORTED;
    const QString server = m_init.station ? QString::fromUtf8(m_init.station->server) : QString();
    if (waitsForCaller(server)) return CONNECT_SILENT;
    const QString ownUser = m_init.user ? QString::fromUtf8(m_init.user) : QString();
    if (!ownUser.isEmpty() && server.section(QLatin1Char('@'), 0, 0) == ownUser) return CONNECT_SELF;
    if (m_init.codec == CODEC_FOLLOW_CALLER) return CONNECT_NO_CODEC;

    emit UpdateCall(QString(), CALLCODE_INVITING);
    m_callState = CALL_OUTGOING_RINGING;
    m_currentParty = m_calleeParts.value(0);
    m_countdown = m_answerTimeout;
    FillSourceIPs(false);
    m_invitedCodec = m_init.codec;
    const int result = m_engine ? m_engine->Connect() : CONNECT_BAD_PARAMETER;
    if (result != 0) {
        if (m_engine) m_engine->ConnectOff();
        createRtpSockets(false);
        m_callState = CALL_SIP_FREE;
        m_countdown = 0;
        return result;
    }
    return 0;
}

QString CZuzeLib::Mic(bool on) {
    if (feedRuns()) return switchFeedInput(on);
    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    const bool sip = StationProtocolIsSip(protocol);
    const bool comrex = m_init.station && m_init.station->compMode == kCompatComrex;
    const int state = m_callState.load();

    if (on) {
        if (comrex && state != CALL_IDLE && m_callButton.load()) {
            m_inputMuted = false;
            if (m_engine) m_engine->SetInputGain(m_micGain, m_micGain);
            emit UpdateCall(QString(), CALLCODE_CALL_ON);
            return QString();
        }
        if (m_callButton.load()) return QString();
        if (state == CALL_IDLE && !m_playing.load() && m_autoCallForward && !m_cfNumber.isEmpty())
            controllerplatform::CallForward(m_cfNumber);
        if (sip) {
            controllerplatform::CallStatus(xplatform::CallNoticeClear, QString(), PROTOCOL_SIP);
            if (state == CALL_SIP_FREE && m_engine) takeStationSendFormat();
        }
        if (!m_engine) {
            Startlivelib(ENGINE_START);
        } else if (!m_playing.load()) {
            if (m_callState.load() != CALL_CONNECTED) Startlivelib(ENGINE_RESTART_SEND);
            if (!m_serverMode.load()) Startlivelib(ENGINE_RESTART_RECEIVE);
        }
        QString error;
        if (!setAVOn(error, 0, 2)) return error;
        m_callButton = true;
        int code = 0;
        const int now = m_callState.load();
        if (sip && now == CALL_SIP_FREE)
            code = SendInvite();
        else if (sip && now == CALL_INCOMING_RINGING)
            code = TakeCall();
        else if (sip && now > CALL_INCOMING_RINGING)
            code = kCallButtonBusyCode;
        else
            emit UpdateCall(QString(), CALLCODE_CALL_ON);
        if (code != 0)
            return GetLibConnectError(code, m_init.station ? QString::fromUtf8(m_init.station->name) : QString());
        m_huntIndex = 0;
        return QString();
    }

    if (comrex && state != CALL_IDLE && m_callButton.load()) {
        m_inputMuted = true;
        if (m_engine) m_engine->SetInputGain(kMutedGainDb, kMutedGainDb);
        return QString();
    }
    if (!(comrex && state != CALL_IDLE)) {
        if (state == CALL_IDLE && !m_playing.load() && m_autoCallForward && !m_cfNumberOff.isEmpty())
            controllerplatform::CallForward(m_cfNumberOff);
    }
    if (sip && state == CALL_INCOMING_RINGING && !m_ringingCallTaken) {
        // A caller who came after the button's call ended rings on: the
        // hang-up only closes what that call left open.
        createRtpSockets(false);
    } else if (sip && state > CALL_SIP_REGISTERING) {
        endSipCall(QStringLiteral("Mic off"));
    }
    m_callButton = false;
    setAVlivelibOff();
    m_inputMuted = false;
    if (m_engine) m_engine->SetInputGain(m_micGain, m_micGain);
    return QString();
}

void CZuzeLib::endSipCall(const QString& text) {
    if (m_engine) m_engine->CallOff();
    m_callState = CALL_SIP_FREE;
    forgetCallFormat();
    m_countdown = 0;
    createRtpSockets(false);
    emit UpdateCall(text, CALLCODE_ENDED);
    controllerplatform::CallStatus(xplatform::CallNoticeClear, QString(), PROTOCOL_SIP);
}

void CZuzeLib::takeStationSendFormat() {
    if (!m_init.station) return;
    m_init.codec = static_cast<uint8_t>(m_init.station->encoder);
    m_init.channels = m_init.station->channels;
    m_init.networkRate = m_init.station->sampleRate;
    m_init.bitrate = m_init.station->bitrate;
}

// The next call's answer describes no return stream of this one, and the
// station sends in its own format again: the caller's format adopted, an
// answer or an offer within the call may have moved the send path to
// another, which then starts again in the station's.
void CZuzeLib::forgetCallFormat() {
    m_init.returnCodec = kNoReturnCodec;
    if (!m_init.station || m_init.codec == static_cast<uint8_t>(m_init.station->encoder)) return;
    takeStationSendFormat();
    if (m_engine) Startlivelib(ENGINE_RESTART_SEND);
}

void CZuzeLib::CallDismiss() {
    if (m_engine) m_engine->CallDecline();
    m_callState = CALL_SIP_FREE;
    forgetCallFormat();
    emit UpdateCall(QString(), CALLCODE_ENDED);
    controllerplatform::CallStatus(xplatform::CallNoticeClear, QString(), PROTOCOL_SIP);
}

// The take first reads one pending event of the agent, and handles it as
// the poll would: a caller who hung up since the last poll is seen here.
// A caller who gave up before the call could be taken (also between that
// look and the answer, when the answer finds the INVITE already ended and
// the layer has queued the CANCEL's event) ends as a caller who gave up:
// the call is reported ended, and the take fails silently (no error box).
int CZuzeLib::TakeCall() {
    if (!m_engine) return 0;
    handleNextSipEvent();
    if (m_callState.load() != CALL_INCOMING_RINGING) return CONNECT_SILENT;
    FillSourceIPs(true);
    const int result = m_engine->TakeCall();
    if (result == 0) {
        m_ringingCallTaken = true;
        return 0;
    }
    handleQueuedSipEvents(0);
    return m_callState.load() == CALL_INCOMING_RINGING ? result : CONNECT_SILENT;
}

void CZuzeLib::ChangeSIPDestination() {
    QRecursiveMutex* lock = socketLock();
    if (lock) lock->lock();
    m_sendGate.close();
    for (size_t i = 0; i < m_audioSockets.size() && static_cast<int>(i) < m_destinations.size(); ++i) {
        const UdpDestination& to = m_destinations[static_cast<int>(i)];
        for (UdpDestination& d : m_audioSockets[i].destinations)
            d = MakeUdpDestination(to.address, to.port, m_audioSockets[i].family);
        // The source is learnt anew from where the moved media come.
        m_audioSockets[i].learntSource = UdpDestination{};
    }
    m_sendGate.open();
    // The peer's media now come from where they go: the new place is
    // heard from its first datagram, the old one until then.
    expectSourcesFromDestinations(true);
    if (lock) lock->unlock();
}

void CZuzeLib::StopServerReturnStream() {
    if (m_callState.load() != CALL_CONNECTED) return;
    emit UpdateCall(QString(), CALLCODE_SOCKETS_CLOSED);
    {
        QRecursiveMutex* lock = socketLock();
        if (lock) lock->lock();
        m_sendGate.close();
        for (auto& entry : m_audioSockets) entry.destinations.clear();
        for (auto& entry : m_videoSockets) entry.destinations.clear();
        m_sendGate.open();
        if (lock) lock->unlock();
    }
    if (m_init.station && static_cast<uint8_t>(m_init.station->encoder) == CODEC_FOLLOW_CALLER)
        m_init.codec = CODEC_FOLLOW_CALLER;
    Startlivelib(ENGINE_RESTART_SEND);
    m_callState = CALL_WAITING_FOR_PEER;
    if (m_callButton.load()) emit UpdateCall(QString(), CALLCODE_ENDED);
}

void CZuzeLib::RedialTimeout() { emit UpdateCall(QString(), CALLCODE_COMPAT_WAITING); }

void CZuzeLib::InitRemoteRTPFlags() {
    std::memset(m_init.receivedRemoteFlags, 0, sizeof m_init.receivedRemoteFlags);
    std::memset(m_remoteFlags, 0, sizeof m_remoteFlags);
}
