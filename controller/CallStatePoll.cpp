// The call-state poll: the 100 ms step the console drives, the LED and
// receive time-out check, and the SIP and SRT parts of the poll.
#include <QDebug>
#include <QElapsedTimer>

#include "CZuzeLib.h"
#include "CodecId.h"
#include "ConnectionDefaults.h"
#include "PlatformCalls.h"
#include "SIPMessage.h"
#include "SipReasonPhrases.h"
#include "StationProtocol.h"
#include "eXosip2.h"
#include "livelib.h"
#include "shoutlib.h"
#include "xplatform.h"

namespace {
constexpr int kLedIdle = 1;
constexpr int kLedErrorEvent = 3;
constexpr int kLedTimeout = 4;
constexpr int kLedBits = 7;
constexpr int kEventMask = 0xFFFF;
constexpr int kNoEvent = 0xFFFF;
constexpr int kRingRepeatPolls = 5;
constexpr int kCountdownDigitsMs = 5000;
constexpr int kMsPerSecond = 1000;
constexpr int kPollTextBytes = 256;
constexpr int kForcedRemoteRate = 48000;
constexpr int kLastSeenReset = -2;
constexpr int kEventHandled = -1;
constexpr int kIncomingNoticeProtocol = PROTOCOL_SIP;
// The most SIP events one poll handles, and the time it may spend on them:
// far more than a call needs, few enough to keep the window responsive.
constexpr int kMaxSipEventsPerPoll = 256;
constexpr qint64 kSipEventBudgetMs = 40;

bool isSipKind(int protocol) { return StationProtocolIsSip(protocol); }

bool isSrtKind(int protocol) { return protocol == PROTOCOL_SRT_TX || protocol == PROTOCOL_SRT_RX; }

// The kinds whose codec may follow the caller's parameters.
bool followsRemote(int protocol) {
    switch (protocol) {
        case PROTOCOL_RTP:
        case PROTOCOL_MULTICAST_RECEIVER:
        case PROTOCOL_MULTICAST_SOURCE:
        case PROTOCOL_SC_RTP:
        case PROTOCOL_AV_RTP:
        case PROTOCOL_SC_AV_RTP:
        case PROTOCOL_SRT_TX:
        case PROTOCOL_SRT_RX:
        case PROTOCOL_WEB_TCP:
        case PROTOCOL_WEB_CLIENT:
            return true;
        default:
            return false;
    }
}

bool isTelephonyCodec(int codec) { return codec == CODEC_G711_A || codec == CODEC_G711_U || codec == CODEC_G722; }

bool answersRegistration(int event) {
    return event == EXOSIP_REGISTRATION_SUCCESS || event == EXOSIP_REGISTRATION_FAILURE;
}
}  // namespace

void CZuzeLib::InitTimer(int ms) {
    m_pollInterval = ms;
    m_pollLast[0] = kLastSeenReset;
    m_pollLast[1] = kLastSeenReset;
    m_countdown = 0;
    m_connectedTime = 0;
    m_errorCount = 0;
}

void CZuzeLib::ConnectionTimer() {
    std::memcpy(m_remoteFlags, m_init.receivedRemoteFlags, sizeof m_remoteFlags);
    TestUDPError(false);

    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    const bool changed = (m_init.receiverStatus & RECEIVER_NEW_STREAM) != 0;
    if (changed && !m_remoteChangeSeen) {
        emit UpdateCall(QString(), CALLCODE_REMOTE_CHANGED);
        if (m_init.station && followsRemote(protocol) &&
            static_cast<uint8_t>(m_init.station->encoder) == CODEC_FOLLOW_CALLER) {
            m_init.networkRate = isTelephonyCodec(m_init.returnCodec) ? kForcedRemoteRate : m_init.returnRate;
            m_init.codec = m_init.returnCodec;
            m_init.bitrate = m_init.returnBitrate;
            m_init.channels = m_init.returnChannels;
            Startlivelib(ENGINE_RESTART_SEND);
            emit UpdateCall(QString(), CALLCODE_PARAMETERS_TAKEN);
            emit SetCallHistory(&m_init);
        }
    }
    m_remoteChangeSeen = changed;

    const int state = m_callState.load();
    if (!m_serverMode.load() && !m_receiveAlways.load()) {
        if (state != CALL_CONNECTED) {
            m_errorCount = 0;
            m_connectedTime = 0;
        } else if (m_callButton.load() || m_playing.load()) {
            m_connectedTime += m_pollInterval;
        }
    } else if (state == CALL_CONNECTED) {
        m_connectedTime += m_pollInterval;
    }

    if (isSipKind(protocol))
        ZEZOZTimer();
    else if (isSrtKind(protocol))
        SRTTimer();
    else if (StationProtocolFeedsServer(protocol))
        StreamTimer();
}

void CZuzeLib::TestUDPError(bool reset) {
    if (reset) {
        m_lastLed = kLedIdle;
        emit DrawLED(kLedIdle);
        return;
    }
    int v;
    if (AudioIsOn.load() && m_engine) {
        // The receive and capture threads update the word as it is read.
        v = __atomic_load_n(&m_init.receiveStatus, __ATOMIC_RELAXED) & kLedBits;
        if (v == m_lastLed) return;
        m_lastLed = v;
        if (v == kLedErrorEvent) ++m_errorCount;
    } else {
        if (m_lastLed == kLedIdle) return;
        v = kLedIdle;
        m_lastLed = kLedIdle;
    }
    if (m_callState.load() == CALL_CONNECTED) {
        emit DrawLED(v);
    } else {
        emit DrawLED(kLedIdle);
        m_lastLed = kLedIdle;
    }
    if (v != kLedTimeout) return;
    if (m_serverMode.load()) {
        StopServerReturnStream();
    } else if (receiveTimeoutEnds()) {
        __atomic_store_n(&m_init.receiveStatus, RECEIVE_RESET, __ATOMIC_RELAXED);
        emit UpdateCall(QString(), CALLCODE_RECEIVE_TIMEOUT);
    }
}

bool CZuzeLib::receiveTimeoutEnds() const {
    // A call on hold, or whose peer sends nothing by its word, is silent by design.
    if (m_peerHold.pausesTimeout()) return false;
    if (m_redialOnTimeout || (m_init.station && m_init.station->redial)) return true;
    if (m_rtpTimeout == 0) return false;
    // A one-way feed (a streaming source, a multicast send, plain RTP to a
    // receiver that sends nothing back) receives nothing by design: the
    // time-out only shows. What should receive ends: a call, a receiver,
    // and a connection whose return stream has stopped.
    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    return isSipKind(protocol) || protocol == PROTOCOL_MULTICAST_RECEIVER || protocol == PROTOCOL_SRT_RX ||
           m_returnHeard.load();
}

QString CZuzeLib::registrarText() {
    if (m_init.sipServer && m_init.sipServer[0]) return QString::fromUtf8(m_init.sipServer);
    return getCurrentRegSipServer();
}

void CZuzeLib::showMessage(const QString& title, const QString& text) {
    if (m_messageHook) {
        m_messageHook(title, text);
        return;
    }
    qWarning().noquote() << title + QLatin1String(": ") + text;
}

void CZuzeLib::fillDestinationsFromCall() {
    m_destinations.clear();
    if (m_init.call.stream[0].port <= 0) return;
    for (int i = 0; i < SIPCALL_STREAMS; ++i) {
        UdpDestination d;
        d.address = QHostAddress(QString::fromLatin1(m_init.call.stream[i].address));
        d.port = m_init.call.stream[i].port;
        m_destinations.append(d);
        if (i + 1 >= SIPCALL_STREAMS || m_init.call.stream[i + 1].port <= 0) break;
    }
}

bool CZuzeLib::followCallDestinations() {
    const bool same = !m_destinations.isEmpty() && m_init.call.stream[0].port > 0 &&
                      m_destinations.first().sameAs(QHostAddress(QString::fromLatin1(m_init.call.stream[0].address)),
                                                    m_init.call.stream[0].port);
    if (same) return false;
    fillDestinationsFromCall();
    m_remoteAddress = QHostAddress(QString::fromLatin1(m_init.call.stream[0].address));
    ChangeSIPDestination();
    return true;
}

// While the peer will not receive (it holds the call), nothing is sent to
// it. When it takes part both ways again, the no-audio wait starts afresh
// (the hold does not count towards it): a receive path whose peer stopped
// sending during the hold starts over, so the resumed stream plays from
// its first datagram (which may have come before this poll), while one
// whose peer sent on (the music on hold) is left as it is, even where a
// lost or late packet shows as a gap at that moment: starting it over
// would cut the stream for the receive latency.
void CZuzeLib::followPeerDirection() {
    const bool wasHeld = m_peerHold.pausesTimeout();
    const bool resumed = m_peerHold.follow(m_init.call.peerDirection);
    {
        // While the peer sends nothing by its word, no stranger is learnt in its place.
        QMutexLocker<QRecursiveMutex> hold(socketLock());
        m_latch.peerSends(SdpDirectionSends(m_init.call.peerDirection));
    }
    if (!wasHeld && m_peerHold.pausesTimeout()) watchPeerSilence();
    if (!resumed || !m_engine) return;
    if (peerStreamStopped()) Startlivelib(ENGINE_RESTART_RECEIVE);
}

// One SIP event of the agent, handled, with the caller's names as the agent
// holds them after it; kNoEvent when none waits.
CZuzeLib::SipPoll CZuzeLib::pollSip() {
    char nameText[kPollTextBytes] = {};
    char eventText[kPollTextBytes] = {};
    char userText[kPollTextBytes] = {};
    const int r = m_engine->GetStatus(nameText, sizeof nameText, eventText, sizeof eventText, userText,
                                      sizeof userText);
    SipPoll poll;
    poll.event = r & kEventMask;
    // The status is the signed high half: the agent marks an event without
    // a response (an unreachable server) with -1. The agent's own results
    // (no event, other dialogs) carry no status.
    const int status = r >> 16;
    if (poll.event < EXOSIP_EVENT_COUNT && status != 0) m_lastSipStatus = status;
    poll.name = QString::fromUtf8(nameText);
    poll.user = QString::fromUtf8(userText);
    if (m_userAsCallerName && !poll.user.isEmpty()) poll.name = poll.user;
    return poll;
}

// Every event the agent holds is handled at each poll: one per tick let a
// flood of callers who give up (each leaves several events) delay the real
// peer's hang-up by seconds to minutes. Only a very long run of events is
// left for the next tick, so the window stays responsive.
void CZuzeLib::ZEZOZTimer() {
    const int state = m_callState.load();
    m_pollLast[1] = state;
    if (state == CALL_IDLE || state == CALL_SETTING_UP || !m_engine) return;

    const SipPoll first = pollSip();
    const QString& name = first.name;

    if (state == CALL_INCOMING_RINGING || state == CALL_OUTGOING_RINGING) {
        if (++m_ringCounter >= kRingRepeatPolls) {
            m_ringCounter = 0;
            if (state == CALL_INCOMING_RINGING) {
                emit UpdateCall(name, CALLCODE_INCOMING);
                controllerplatform::CallStatus(xplatform::CallNoticeKeep, name, kIncomingNoticeProtocol);
            } else {
                emit UpdateCall(name, CALLCODE_RINGING);
            }
        }
    }

    if (m_countdown > 0) {
        m_countdown -= m_pollInterval;
        if (m_countdown < 0) m_countdown = 0;
        if (state == CALL_SIP_REGISTERING && m_registerRetries > 0) {
            const QString t = m_countdown <= kCountdownDigitsMs
                                  ? QStringLiteral("00:%1").arg(m_countdown / kMsPerSecond, 2, 10, QLatin1Char('0'))
                                  : QStringLiteral("  ");
            emit UpdateCall(t, CALLCODE_REGISTER_PROGRESS);
        }
        if (m_countdown == 0) {
            if (state == CALL_OUTGOING_RINGING) {
                emit UpdateCall(name, CALLCODE_NOT_ANSWERED);
            } else if (state == CALL_SIP_REGISTERING && m_registerRetries > 0 && !answersRegistration(first.event)) {
                // The registrar's own answer, read with this poll, decides
                // instead of the time-out; any other event read is still
                // handled below, never dropped.
                m_lastSipStatus = SIP_STATUS_TIMEOUT_MARK;
                m_pollLast[0] = EXOSIP_REGISTRATION_FAILURE;
                sipFailureRules(name);
                if (first.event == kNoEvent) return;
            }
        }
    }

    if (first.event == kNoEvent) {
        m_pollLast[0] = first.event;
        return;
    }
    handleSipEvent(first, state);
    handleQueuedSipEvents(1);
}

bool CZuzeLib::handleNextSipEvent() {
    const SipPoll next = pollSip();
    if (next.event == kNoEvent) return false;
    handleSipEvent(next, m_callState.load());
    return true;
}

void CZuzeLib::handleQueuedSipEvents(int handled) {
    QElapsedTimer spent;
    spent.start();
    for (; handled < kMaxSipEventsPerPoll && spent.elapsed() < kSipEventBudgetMs; ++handled) {
        const int now = m_callState.load();
        if (now == CALL_IDLE || now == CALL_SETTING_UP || !m_engine) return;
        const SipPoll next = pollSip();
        if (next.event == kNoEvent) return;
        handleSipEvent(next, now);
    }
}

void CZuzeLib::handleSipEvent(const SipPoll& poll, int state) {
    const int event = poll.event;
    const QString& name = poll.name;
    const QString& user = poll.user;
    m_pollLast[0] = event;
    switch (event) {
        case EXOSIP_REGISTRATION_SUCCESS:
            m_retryCounter = 0;
            FillSourceIPs(false);
            if (m_callState.load() != CALL_SIP_REGISTERING) break;
            emit UpdateCall(QString(), CALLCODE_REGISTER_PROGRESS);
            m_callState = CALL_SIP_FREE;
            emit UpdateCall(name, CALLCODE_CONNECTING);
            if (m_callButton.load()) {
                const int result = SendInvite();
                if (result != 0) {
                    emit UpdateCall(QString(), CALLCODE_INVITE_FAILED);
                    const QString text = GetLibConnectError(result, QString());
                    if (text != QLatin1String(kSilentOffText)) showMessage(tr("Mic error"), text);
                }
            }
            break;
        case EXOSIP_REGISTRATION_FAILURE:
            if (m_registerRetries >= 0) sipFailureRules(name);
            break;
        case EXOSIP_CALL_INVITE:
            if (m_callState.load() != CALL_SIP_FREE) break;
            m_currentParty = name;
            m_ringCounter = 0;
            m_ringingCallTaken = false;
            m_callState = CALL_INCOMING_RINGING;
            if (m_autoAnswer ||
                (m_init.station &&
                 QString::fromUtf8(m_init.station->server).compare(QLatin1String("autoanswer"), Qt::CaseInsensitive) ==
                     0)) {
                emit UpdateCall(name, CALLCODE_SENDER_ADOPTED);
            } else {
                controllerplatform::CallStatus(xplatform::CallNoticeIncoming, name, kIncomingNoticeProtocol);
                emit UpdateCall(name, CALLCODE_INCOMING);
                emit UpdateCall(name, CALLCODE_INCOMING_PROMPT);
            }
            break;
        // A re-INVITE moves the media: the stream goes on from (and to) the
        // new place. Only the destinations change; the receive path keeps
        // what it holds (a stream that restarts with a new SSRC is taken
        // over by the receive path itself). It may also hold or resume the
        // call, or move it to another format, which the engine has taken
        // before the answer went.
        case EXOSIP_CALL_REINVITE:
            followCallDestinations();
            followPeerDirection();
            tickForSendCodec();
            break;
        case EXOSIP_CALL_ANSWERED:
            m_lastConnected = user;
            // The answer chose another codec of the offer (a G.711 phone
            // answering a G.722 offer): the send path takes it before its
            // first packet goes out.
            if (m_init.codec != m_invitedCodec) Startlivelib(ENGINE_RESTART_SEND);
            emit UpdateCall(name, CALLCODE_ANSWERED);
            StartSendingUDP();
            break;
        case EXOSIP_CALL_REQUESTFAILURE: {
            m_pollLast[0] = kEventHandled;
            int code = -1;
            switch (m_lastSipStatus) {
                case sipstack::kStatusBadRequest: code = CALLCODE_BAD_REQUEST; break;
                case sipstack::kStatusForbidden: code = CALLCODE_FORBIDDEN; break;
                case sipstack::kStatusNotFound: code = CALLCODE_NOT_FOUND; break;
                case sipstack::kStatusRequestNotAcceptable:
                case sipstack::kStatusNotAcceptableHere:
                case sipstack::kStatusNotAcceptable: code = CALLCODE_NOT_ACCEPTABLE; break;
                case sipstack::kStatusTemporarilyUnavailable: code = CALLCODE_UNAVAILABLE; break;
                case sipstack::kStatusBusyHere: code = CALLCODE_BUSY; break;
                case sipstack::kStatusDecline: code = CALLCODE_DECLINED; break;
                default: break;
            }
            if (code >= 0) emit UpdateCall(name, code);
            break;
        }
        case EXOSIP_CALL_GLOBALFAILURE:
            // 6xx answers arrive as global failures: a decline reads as
            // declined, not as a cancelled call.
            if (m_lastSipStatus == sipstack::kStatusNotAcceptable) {
                emit UpdateCall(m_calleeParts.value(0), CALLCODE_NOT_ACCEPTABLE);
                break;
            }
            if (m_lastSipStatus == sipstack::kStatusDecline) {
                emit UpdateCall(name, CALLCODE_DECLINED);
                break;
            }
            [[fallthrough]];
        // A server failure to our INVITE ends the call at once, like a
        // global failure, instead of ringing on until the answer time-out.
        case EXOSIP_CALL_SERVERFAILURE:
        case EXOSIP_CALL_CANCELLED:
            // A CANCEL ends a call only while it is set up; once on air the
            // call has nothing left to cancel.
            if (event == EXOSIP_CALL_CANCELLED && state == CALL_CONNECTED) break;
            m_callState = CALL_SIP_FREE;
            m_currentParty.clear();
            m_countdown = 0;
            emit UpdateCall(name, CALLCODE_ENDED);
            controllerplatform::CallStatus(xplatform::CallNoticeClear, name, kIncomingNoticeProtocol);
            forgetCallFormat();
            break;
        case EXOSIP_CALL_ACK:
            // The ACK of a re-INVITE: the call keeps its sockets (binding
            // them again could meet the receive thread still on the old
            // ones); only where the media go may change.
            if (state == CALL_CONNECTED) {
                followCallDestinations();
                break;
            }
            m_lastConnected = user;
            emit UpdateCall(name, CALLCODE_CALL_ON);
            StartSendingUDP();
            break;
        case EXOSIP_CALL_CLOSED:
            m_callState = CALL_SIP_FREE;
            emit UpdateCall(name, CALLCODE_PEER_HUNG_UP);
            controllerplatform::CallStatus(xplatform::CallNoticeClear, name, kIncomingNoticeProtocol);
            forgetCallFormat();
            break;
        case EXOSIP_MESSAGE_NEW:
            emit sipMessageRecieved(m_engine->GetSIPMesssage());
            break;
        case EXOSIP_MESSAGE_ANSWERED:
            emit sipMessageAnswered();
            break;
        default:
            break;
    }
}

void CZuzeLib::sipFailureRules(const QString& name) {
    const int s = m_lastSipStatus;
    if (m_ipv4Addresses.isEmpty() && m_ipv6Addresses.isEmpty()) {
        m_lastSipStatus = sipstack::kStatusServerInternalError;
        emit UpdateCall(registrarText(), CALLCODE_SERVER_ERROR);
        return;
    }
    if (m_callState.load() == CALL_SIP_FREE) {
        if (s == sipstack::kStatusUnauthorized || s == sipstack::kStatusProxyAuthenticationRequired) return;
        emit UpdateCall(registrarText(), CALLCODE_REGISTRATION_LOST);
        m_lastSipStatus = 0;
        return;
    }
    if (s < 0) {
        if (s == SIP_STATUS_UNREACHABLE) {
            m_lastSipStatus = sipstack::kStatusServiceUnavailable;
            emit UpdateCall(registrarText(), CALLCODE_SERVER_UNREACHABLE);
        } else {
            m_lastSipStatus = sipstack::kStatusServerTimeout;
            emit UpdateCall(registrarText(), CALLCODE_SERVER_TIMEOUT);
        }
        m_enableIPv6 = ReadEnableIPv6Option();
        emit UpdateCall(QString(), CALLCODE_REGISTER_PROGRESS);
        return;
    }
    if (s == sipstack::kStatusUnauthorized) return;
    if (s == sipstack::kStatusForbidden || s == sipstack::kStatusNotFound) {
        emit UpdateCall(name, CALLCODE_REGISTER_REFUSED);
        return;
    }
    if (s == sipstack::kStatusServerInternalError) {
        emit UpdateCall(registrarText(), CALLCODE_SERVER_ERROR);
        return;
    }
    if (m_callState.load() != CALL_SIP_REGISTERING) return;
    if (++m_retryCounter >= m_registerRetries) emit UpdateCall(name, CALLCODE_SERVER_TIMEOUT);
}

void CZuzeLib::SRTTimer() {
    if (!m_engine || m_callState.load() == CALL_IDLE) return;
    const int r = m_engine->GetStatus(nullptr, 0, nullptr, 0, nullptr, 0);
    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    if (r != 0) {
        m_callState = CALL_CONNECTED;
    } else if (m_callState.load() == CALL_CONNECTED) {
        if (protocol == PROTOCOL_SRT_RX)
            m_callState = CALL_WAITING_FOR_PEER;
        else
            emit UpdateCall(m_currentParty, CALLCODE_SRT_LOST);
    }
}

// The streaming client holds the code of a lost connection: a server that
// closed it (seen here, at the poll's look at the socket, also while
// nothing is sent), a failed send, a lost path or a server that takes no
// more. Nothing goes out any more, so the connection ends as a failed
// connect of that code does: the console releases its connect button
// (which hangs up and frees the call button) and the connect error is
// shown, once per connection.
void CZuzeLib::StreamTimer() {
    if (m_streamLossReported || !m_engine || m_callState.load() != CALL_CONNECTED) return;
    const int status = m_engine->WatchStream();
    if (status >= SHOUTLIB_STREAMING) return;
    m_streamLossReported = true;
    const QString name = m_init.station ? QString::fromUtf8(m_init.station->name) : QString();
    emit UpdateCall(name, CALLCODE_SRT_LOST);
    showMessage(tr("Connect error"), GetLibConnectError(status, name));
}
