// Connection set-up and tear-down: peer resolution, socket binding, audio
// switching, the SIP settings from the options and the error texts.
#include <QDnsLookup>
#include <QEventLoop>
#include <QHostInfo>
#include <QMutexLocker>
#include <QTimer>
#include <QVariant>

#include "CZuzeLib.h"
#include "CodecId.h"
#include "PlatformCalls.h"
#include "StationProtocol.h"
#include "livelib.h"
#include "xplatform.h"

namespace {
constexpr int kDefaultRtpPort = 5004;
constexpr int kMaxPort = 65535;
// Local ports are searched in steps of four, so an audio search from 5004 tries 5008, 5012 and so
// on, and cannot land on the video search, which starts two higher and tries 5006, 5010, 5014.
constexpr int kPortStep = 4;
// The SIP port probe moves in finer steps than bindStepping because it looks for one audio port
// and opens no video socket beside it.
constexpr int kSipProbeStep = 2;
constexpr int kVideoPortOffset = 2;
constexpr int kVideoSendBufferBytes = 131072;
constexpr int kSrvWaitMs = 5000;
constexpr int kRegisterCountdownMs = 6000;
constexpr int kLedIdle = 1;
constexpr uint8_t kCompatComrex = 3;
// Marks m_savedProtocol as holding nothing to restore. ensureSIPServer(false) leaves the station's
// protocol alone when it finds this value.
constexpr int kNoSavedProtocol = 255;
constexpr int kStationUserBytes = 256;
constexpr int kSipHostBytes = 128;

// The families that Connect sets up and hangs up differently. For Rtp and Sip the controller opens
// the UDP sockets itself; the others leave their connection to the engine.
enum class Kind { Rtp, Sip, SrtSend, SrtReceive, Feed, Engine };

// A protocol that is not listed counts as Engine, so a new one gets a plain engine Connect and
// ConnectOff until it is given a case here.
Kind kindOf(int protocol) {
    switch (protocol) {
        case PROTOCOL_RTP:
        case PROTOCOL_MULTICAST_RECEIVER:
        case PROTOCOL_MULTICAST_SOURCE:
        case PROTOCOL_SC_RTP:
        case PROTOCOL_AV_RTP:
        case PROTOCOL_SC_AV_RTP:
            return Kind::Rtp;
        case PROTOCOL_SIP:
        case PROTOCOL_AV_SIP:
        case PROTOCOL_SC_SIP:
            return Kind::Sip;
        case PROTOCOL_SRT_TX:
            return Kind::SrtSend;
        case PROTOCOL_SRT_RX:
            return Kind::SrtReceive;
        case PROTOCOL_ICECAST:
        case PROTOCOL_SHOUTCAST:
            return Kind::Feed;
        default:
            return Kind::Engine;
    }
}

// Kinds for which BindforRTP opens one audio socket per local interface address instead of a
// single socket on the "any" address.
bool isScKind(int protocol) {
    return protocol == PROTOCOL_SC_RTP || protocol == PROTOCOL_SC_AV_RTP || protocol == PROTOCOL_SC_SIP;
}

// Kinds that carry video beside the audio; BindforRTP then opens a second set of sockets two ports
// higher.
bool isAvKind(int protocol) {
    return protocol == PROTOCOL_AV_SIP || protocol == PROTOCOL_AV_RTP || protocol == PROTOCOL_SC_AV_RTP;
}

// A server text that asks to listen for a sender instead of calling one:
// ":port", "0.0.0.0:port" or "[::]:port" (the port may be left out).
bool parseServerMode(const QString& text, QHostAddress& local, int& port) {
    // The result says whether the text has the listening form, not whether its port is usable:
    // ":6000" gives port 6000, "[::]" gives 5004, and ":abc" still returns true but with port 0,
    // which Connect then refuses as a wrong parameter.
    QString rest;
    if (text.startsWith(QLatin1String("[::]"))) {
        local = QHostAddress(QHostAddress::AnyIPv6);
        rest = text.mid(4);
    } else if (text.startsWith(QLatin1String("0.0.0.0"))) {
        local = QHostAddress(QHostAddress::AnyIPv4);
        rest = text.mid(7);
    } else if (text.startsWith(QLatin1Char(':')) && !text.startsWith(QLatin1String("::"))) {
        local = QHostAddress(QHostAddress::AnyIPv4);
        // The colon stays in the rest, so all three forms reach the port parsing below in the same
        // shape, either empty or starting with ":".
        rest = text;
    } else {
        return false;
    }
    if (rest.isEmpty() || rest == QLatin1String(":")) {
        port = kDefaultRtpPort;
        return true;
    }
    if (!rest.startsWith(QLatin1Char(':'))) return false;
    bool ok = false;
    // The range is not checked here: 70000 comes out as 70000 and is stopped by validPort in
    // Connect.
    port = rest.mid(1).toInt(&ok);
    if (!ok) port = 0;
    return true;
}

bool validPort(int port) { return port > 0 && port <= kMaxPort; }

// Marks Connect as running for the length of one call.
class ConnectingFlag {
public:
    // Connect has many returns. Clearing the flag in the destructor covers each of them, and a
    // flag left set would make later calls return at once as nested ones.
    explicit ConnectingFlag(bool& f) : flag(f) { flag = true; }
    ~ConnectingFlag() { flag = false; }

private:
    bool& flag;
};

// Holds the socket lock when a ticker exists.
class SocketLockHolder {
public:
    // A null mutex is accepted and locks nothing. The pointer is kept, so the destructor unlocks
    // the same mutex that was locked here. The mutex is recursive, which lets Connect hold it
    // while createRtpSockets and expectSourcesFromDestinations take it again on the same thread.
    explicit SocketLockHolder(QRecursiveMutex* m) : mutex(m) {
        if (mutex) mutex->lock();
    }
    ~SocketLockHolder() {
        if (mutex) mutex->unlock();
    }

private:
    QRecursiveMutex* mutex;
};
}  // namespace

// Turns an engine or controller code into the text for the user. The name is the station or server
// to mention and may be empty, since some of the texts do not use it.
QString CZuzeLib::GetLibConnectError(int code, QString name) {
    // The station's protocol goes before the general one when a station is set; the same choice is
    // made throughout this set-up code and must agree between connecting and hanging up.
    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    // Streaming servers have their own set of texts, so they are handled first. A code such as
    // CONNECT_BUSY has no text here and ends as "Connect error: " with its number.
    if (protocol == PROTOCOL_ICECAST || protocol == PROTOCOL_SHOUTCAST) {
        switch (code) {
            case CONNECT_UNSUPPORTED:
                return tr("Unsupported settings.");
            case CONNECT_METADATA:
                return tr("Error in metadata.");
            case CONNECT_NO_MEMORY:
                return tr("Not enough memory.");
            case CONNECT_LOGON_B:
            case CONNECT_LOGON_A:
                return tr("Can not logon to: ") + name + tr("\nError nr:") + QString::number(code);
            case CONNECT_BAD_PARAMETER:
                return tr("Wrong parameter in server settings.");
            default:
                return tr("Connect error: ") + QString::number(code);
        }
    }
    switch (code) {
        case CONNECT_ANONYMOUS_UNSUPPORTED:
            return tr("Anonymous user not supported");
        case CONNECT_SILENT:
            // This text is not passed through tr(), so it stays the same in all interface
            // languages. Connect returns it for a nested call and for a connect given up by a
            // hang-up.
            return QLatin1String(kSilentOffText);
        case CONNECT_NO_CODEC:
            return tr("No Codec format set.\nIt's set at \"Follow Caller\"");
        case CONNECT_SELF:
            return tr("You can not call yourself");
        case CONNECT_BAD_PARAMETER:
            return tr("Wrong parameter in server settings.");
        case CONNECT_BUSY:
            return tr("Codec busy.");
        case CONNECT_REFUSED:
            return tr("Codec refused.");
        case CONNECT_NO_RESPONSE:
            return tr("No response from server: ") + name;
        case CONNECT_REGISTER_FAILED:
            return tr("Can not Register to SIP server.\nUsername or password wrong ?");
        case CONNECT_NO_ANSWER:
            return tr("No answer.");
        default:
            return tr("Connect error: ") + QString::number(code);
    }
}

// Resolves "host", "host:port", an IPv6 address with or without brackets, or "SRV:" and a service
// name. The port of the result also carries the failure: -1 means that no address was found, 0
// that the port text was not a number. Both address fields can be filled, and BindforRTP then
// picks the family.
RTPDestinationAddress CZuzeLib::GetIPAndPort(QString server) {
    RTPDestinationAddress result;
    QString text = server;
    if (text.startsWith(QLatin1String("SRV:"))) {
        text = text.mid(4);
        if (!text.isEmpty()) {
            QDnsLookup lookup(QDnsLookup::SRV, text);
            QEventLoop loop;
            connect(&lookup, &QDnsLookup::finished, &loop, &QEventLoop::quit);
            // Bounds the wait to five seconds. The loop is the timer's context object, so a timer
            // that fires after the loop is gone calls nothing.
            QTimer::singleShot(kSrvWaitMs, &loop, &QEventLoop::quit);
            lookup.lookup();
            // Clicks and keys are held back while waiting, but other events still run, so Connect
            // can be entered again from here; its m_connecting flag exists for that.
            if (!lookup.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
            // After a time-out the lookup is still unfinished, so it is aborted, and the result
            // goes back without an address.
            if (!lookup.isFinished() || lookup.error() != QDnsLookup::NoError) {
                lookup.abort();
                return result;
            }
            // Qt orders service records by priority and weight, so the first one is taken. It is
            // rewritten as "target:port" and goes through the ordinary parsing below. With an
            // empty list the service name itself is looked up as a host, on the default port.
            const QList<QDnsServiceRecord> records = lookup.serviceRecords();
            if (!records.isEmpty())
                text = QStringLiteral("%1:%2").arg(records.first().target()).arg(records.first().port());
        }
    }

    if (!text.contains(QLatin1Char(']'))) {
        int port = kDefaultRtpPort;
        // An IPv6 address without brackets has no port; any other text is
        // split at its colons.
        QHostAddress literal;
        // Without this test "::1" would be split at its colons and lose its address.
        const bool bareIPv6 =
            literal.setAddress(text) && literal.protocol() == QAbstractSocket::IPv6Protocol;
        const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        const QString host = bareIPv6 ? text : parts.first();
        // A port is taken from exactly two parts: "host:6000" gives 6000, while "host" and a text
        // with more colons keep 5004.
        if (!bareIPv6 && parts.size() == 2) {
            bool ok = false;
            port = parts[1].toInt(&ok);
            if (!ok) port = 0;
        }
        result.port = port;
        // A numeric address is used as it is, which saves a name lookup.
        if (literal.setAddress(host)) {
            if (literal.protocol() == QAbstractSocket::IPv6Protocol)
                result.address6 = literal;
            else
                result.address = literal;
            return result;
        }
        // This lookup blocks the calling thread until it ends, so it has no place under the socket
        // lock.
        const QHostInfo info = QHostInfo::fromName(host);
        // Later addresses overwrite earlier ones, so the last address of each family in the answer
        // is the one used.
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv6Protocol)
                result.address6 = a;
            else
                result.address = a;
        }
        // An unknown host takes precedence over a bad port: the 0 set above is replaced, and
        // Connect reports a server that can not be found.
        if (info.addresses().isEmpty()) result.port = -1;
        return result;
    }

    // In "[::1]:6000" the "]:" is at index 4: the four characters before it without the bracket
    // give "::1", and the text from index 6 gives 6000.
    const int split = text.indexOf(QLatin1String("]:"));
    QString host;
    result.port = kDefaultRtpPort;
    if (split >= 0) {
        host = text.left(split).mid(1);
        bool ok = false;
        result.port = text.mid(split + 2).toInt(&ok);
        if (!ok) result.port = 0;
    } else {
        // Without a port, "[::1]" loses its first and last character and the default port stays.
        host = text.mid(1);
        host.chop(1);
    }
    // Brackets hold a numeric address; a name inside them is not looked up and ends as port -1.
    result.address6 = QHostAddress(host);
    if (result.address6.isNull()) result.port = -1;
    return result;
}

// Hands out one candidate per call, with m_huntIndex remembering the place between calls. A single
// server is walked through the addresses of its name; a list separated by ";" is walked entry by
// entry. When the candidates run out, the result comes back as constructed, without address or
// port.
RTPDestinationAddress CZuzeLib::GetHuntingIPAndPort(QString server) {
    RTPDestinationAddress result;
    const QStringList alternatives = server.split(QLatin1Char(';'));
    auto hostAndPort = [](const QString& text, QString& host, int& port) {
        const QStringList parts = text.split(QLatin1Char(':'));
        host = parts.first();
        port = kDefaultRtpPort;
        // A text without exactly one colon keeps 5004. A port that is no number becomes 0, as
        // toInt returns on failure.
        if (parts.size() == 2) port = parts[1].toInt();
    };
    auto store = [&result](const QHostAddress& a) {
        if (a.protocol() == QAbstractSocket::IPv6Protocol)
            result.address6 = a;
        else
            result.address = a;
    };
    QString host;
    int port = kDefaultRtpPort;
    if (alternatives.size() < 2) {
        hostAndPort(server, host, port);
        // The name is resolved again on each call, so the index relies on the resolver giving its
        // addresses in the same order.
        const QList<QHostAddress> addresses = QHostInfo::fromName(host).addresses();
        if (m_huntIndex < addresses.size()) {
            store(addresses[m_huntIndex++]);
            result.port = port;
        }
        return result;
    }
    if (m_huntIndex < alternatives.size()) {
        hostAndPort(alternatives[m_huntIndex++], host, port);
        // The entries of a list must be numeric addresses. They are not looked up, so a host name
        // gives a null address.
        store(QHostAddress(host));
        result.port = port;
    }
    return result;
}

// The port is both input and output: on success it holds the port that was really bound. If 5004
// is taken and 5008 is free, the caller finds 5008 in it. A null result means that the start was
// below 1 or that the search passed 65535.
std::unique_ptr<QUdpSocket> CZuzeLib::bindStepping(const QHostAddress& local, int& port) {
    while (port > 0 && port <= kMaxPort) {
        auto socket = std::make_unique<QUdpSocket>();
        // Without sharing, the bind fails when another socket has the port, and that failure
        // drives the search.
        if (socket->bind(local, static_cast<quint16>(port), QAbstractSocket::DontShareAddress)) return socket;
        port += kPortStep;
    }
    return nullptr;
}

// Opens the sending sockets for a resolved peer: first the address family and the local addresses
// are chosen, then one audio socket is made per local address, and for video kinds one video
// socket as well. False means that nothing is left open.
bool CZuzeLib::BindforRTP(RTPDestinationAddress dest) {
    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    QHostAddress target;
    QList<QHostAddress> locals;
    if (isScKind(protocol)) {
        target = dest.address;
        for (const SourceAddress& s : m_ipv4Addresses) locals.append(s.address);
        // IPv6 is used when it offers at least as many source addresses as IPv4, so the change
        // costs no path: with two IPv4 addresses and one IPv6 address the peer is reached over
        // IPv4.
        if (!dest.address6.isNull() && m_ipv6Addresses.size() >= m_ipv4Addresses.size()) {
            target = dest.address6;
            locals.clear();
            for (const SourceAddress& s : m_ipv6Addresses) locals.append(s.address);
        }
    } else if (!dest.address6.isNull() && (!m_localIPv6Text.isEmpty() || dest.address.isNull())) {
        // An IPv6-only peer is reached over IPv6 even without a known global
        // source address (loopback, link-local routes).
        target = dest.address6;
        locals.append(QHostAddress(QHostAddress::AnyIPv6));
    } else {
        target = dest.address;
        locals.append(QHostAddress(QHostAddress::AnyIPv4));
    }

    // Without a usable interface the sockets bind to all of them.
    if (locals.isEmpty())
        locals.append(QHostAddress(target.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6
                                                                                       : QHostAddress::AnyIPv4));

    auto makeSet = [&](std::vector<UdpSocketEntry>& list, int firstPort, bool video) {
        // The port carries over from one local address to the next, so a step made for the first
        // one is where the search for the second begins.
        int port = firstPort;
        for (const QHostAddress& local : locals) {
            std::unique_ptr<QUdpSocket> socket = bindStepping(local, port);
            if (!socket) return false;
            SetQOS(socket.get(), target);
            if (video)
                socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, QVariant(kVideoSendBufferBytes));
            UdpDestination to;
            to.address = target;
            // The destination keeps the peer's port even when the local one had to step: with 5004
            // taken here, the socket is bound to 5008 and still sends to 5004.
            to.port = firstPort;
            appendSocket(list, std::move(socket), to);
        }
        return true;
    };
    bool ok = makeSet(m_audioSockets, dest.port, false);
    // The video port can leave the range: a peer port of 65534 gives 65536, bindStepping returns
    // null, and the whole set-up fails.
    if (ok && isAvKind(protocol)) ok = makeSet(m_videoSockets, dest.port + kVideoPortOffset, true);
    if (!ok) {
        // Audio sockets may be open already when the video set fails, so both lists are emptied.
        clearSockets();
        return false;
    }
    m_latch.expect({target});
    return true;
}

// Switching on opens one socket for each media stream of a SIP call, paired by index with
// m_destinations, which must be filled before. Switching off is shared by all protocols in
// Connect(false). A null result means success, any other text is the error to show.
QString CZuzeLib::createRtpSockets(bool on, int) {
    if (!on) {
        StopQOS();
        clearSockets();
        if (m_autoDnd) controllerplatform::setDoNotDisturb(false);
        emit UpdateCall(QString(), CALLCODE_SOCKETS_CLOSED);
        return QString();
    }
    clearSockets();
    SocketLockHolder hold(socketLock());
    // The index also reads localCall.stream, hence the second bound.
    for (int i = 0; i < m_destinations.size() && i < SIPCALL_STREAMS; ++i) {
        const sipstream& local = m_init.localCall.stream[i];
        // A local port of 0 ends the list of streams in use.
        if (local.port == 0) break;
        auto socket = std::make_unique<QUdpSocket>();
        const QHostAddress localAddress(QString::fromLatin1(local.address));
        // Unlike bindStepping, this does not move on to another port: the local address and port
        // belong to the call and must be taken as they are.
        if (!socket->bind(localAddress, static_cast<quint16>(local.port), QAbstractSocket::DontShareAddress)) {
            // The call's media would go to the wrong destinations without
            // this socket: nothing is kept.
            const QString error = tr("Can not open the audio port %1 of the call: %2")
                                      .arg(local.port)
                                      .arg(socket->errorString());
            clearSockets();
            return error;
        }
        SetQOS(socket.get(), m_destinations[i].address);
        appendSocket(m_audioSockets, std::move(socket), m_destinations[i]);
    }
    // This comes after the loop because it pairs destinations with sockets that are already open.
    expectSourcesFromDestinations();
    return QString();
}

// Tells the latch where the call's media should come from. Destinations without a socket are left
// out. A new call also passes the signalling host, while a call that moved passes the new places
// alone.
void CZuzeLib::expectSourcesFromDestinations(bool moved) {
    SocketLockHolder hold(socketLock());
    QList<ReceiveLatch::Place> places;
    for (int i = 0; i < m_destinations.size() && static_cast<size_t>(i) < m_audioSockets.size(); ++i)
        places.append(ReceiveLatch::Place{m_destinations[i].address, static_cast<uint16_t>(m_destinations[i].port)});
    if (moved)
        m_latch.moveCall(places);
    else
        m_latch.expectCall(places, QHostAddress(QString::fromLatin1(m_init.call.signalHost)));
}

// Marks the call as connected and reports the stream. RTP arrives here from Connect with its
// sockets open; a SIP call gets its sockets here, from the addresses in m_init.call.
void CZuzeLib::StartSendingUDP(int) {
    m_peerHold.reset();
    m_callState = CALL_CONNECTED;
    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    // A first stream with port 0 names no place to send to, so no sockets are opened for it.
    if (StationProtocolIsSip(protocol) && m_init.call.stream[0].port > 0) {
        fillDestinationsFromCall();
        const QString failure = createRtpSockets(true);
        if (!failure.isEmpty()) {
            endCallWithoutMedia(failure);
            return;
        }
        // Do-not-disturb starts once the sockets are open; createRtpSockets(false) ends it again.
        if (m_autoDnd) controllerplatform::setDoNotDisturb(true);
    }
    emit UpdateCall(QString(), CALLCODE_STREAM_UP);
}

// Ends a call whose sockets could not be opened. The destinations go first, so a later
// createRtpSockets(true) finds no streams of this call.
void CZuzeLib::endCallWithoutMedia(const QString& error) {
    m_destinations.clear();
    endSipCall(m_currentParty);
    showMessage(tr("Connect error"), error);
}

// Starts audio input and output. On failure it stops the audio, deletes the engine and fills the
// error text, so callers undo just their own sockets and state and must not count on m_engine
// afterwards. On success the error text is left untouched.
bool CZuzeLib::setAVOn(QString& error, int a, int b) {
    // The test tone is set up for the current input rate before audio starts to run.
    m_tone.reset(m_init.inputRate, generatorType.load() == GENERATOR_1KHZ);
    // Only the lowest bit of b is passed on.
    const int result = AudioOn(a, b & 1);
    if (result == AUDIO_ON_OK) return true;
    AudioOff();
    if (m_engine) deleteEngine();
    switch (result) {
        case AUDIO_ON_INPUT_FAILED:
            error = tr("Can not start audio Input. Maybe busy?\nPlease check also the sample-rate or "
                       "connections.\nInput: %1")
                        .arg(Input.name);
            break;
        case AUDIO_ON_OUTPUT_FAILED:
            // QString::arg fills the lowest-numbered marker present, so a single %2 takes the
            // first argument.
            error = tr("Can not start audio Output. Maybe busy?\nPlease check also the sample-rate or "
                       "connections.\nOutput: %2")
                        .arg(Output.name);
            break;
        default:
            error = tr("Can not start audio I/O.\nPlease check the sample-rate or connections.\nInput: %1\nOutput: "
                       "%2")
                        .arg(Input.name, Output.name);
            break;
    }
    return false;
}

// Stops what the audio side no longer needs. With no call and no use left, audio and engine both
// go. With a call still up, the engine restarts for receiving. With the call button, a recording
// or a playback active, nothing changes: hanging up during a recording leaves audio and engine
// running for it.
void CZuzeLib::setAVlivelibOff() {
    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    const bool idle = m_callState.load() == CALL_IDLE;
    // A connection that receives without the call button (a multicast or
    // SRT receiver) goes on playing when a recording or playback stops.
    const bool needed = m_callButton.load() || m_playing.load() || m_recording.load() ||
                        (m_receiveAlways.load() && !idle);
    // A listening or SIP station keeps its audio running for as long as it is not idle, while the
    // other kinds stop audio once nothing needs it.
    if (m_serverMode.load() || StationProtocolIsSip(protocol)) {
        if (!idle || needed) {
            if (!needed && m_engine) Startlivelib(ENGINE_RESTART_RECEIVE);
            return;
        }
    } else if (needed) {
        return;
    }
    AudioOff();
    if (!idle) {
        if (m_engine) Startlivelib(ENGINE_RESTART_RECEIVE);
        return;
    }
    if (m_engine) deleteEngine();
}

// Turns the current station into a SIP station with the default user for a while, and puts its own
// values back with false. A second call with the same argument changes nothing: after the first
// "on" the protocol is SIP already, and after the first "off" the saved values are cleared.
void CZuzeLib::ensureSIPServer(bool on) {
    if (on) {
        if (StationProtocolIsSip(m_station.protocol)) return;
        m_savedProtocol = m_station.protocol;
        // A copy is needed because the field is overwritten two lines below. An empty user gives
        // an empty but not null array, which is how "saved and empty" differs from "nothing
        // saved".
        m_savedUser = QByteArray(m_station.user);
        m_station.protocol = PROTOCOL_SIP;
        std::snprintf(m_station.user, sizeof m_station.user, "%s", kDefaultUserName);
        return;
    }
    if (!m_savedUser.isNull()) {
        // The limit includes the closing zero, so at most 255 bytes are restored; a longer name is
        // replaced by an empty one.
        if (m_savedUser.size() < kStationUserBytes)
            std::snprintf(m_station.user, sizeof m_station.user, "%s", m_savedUser.constData());
        else
            m_station.user[0] = 0;
    }
    if (m_savedProtocol != kNoSavedProtocol) m_station.protocol = m_savedProtocol;
    m_savedProtocol = kNoSavedProtocol;
    m_savedUser = QByteArray();
}

void CZuzeLib::SetSIPDefaults(QString rtpPorts, QString defaultSipServer, int enableIPv6, int sipDscp,
                              int sessionTimer, int transport, QList<QByteArray> extraIdentities, int retries,
                              int answerTimeoutSeconds, bool userAsCallerName) {
    m_extraIdentities = extraIdentities;
    m_localRtpPorts.clear();
    // The list has the form "port" or "port@text", separated by ";". From "5004@a; x; 5010" come
    // port 5004 with the text "a" and port 5010 without one; "x" is skipped, as is a port outside
    // 1 to 65535.
    for (const QString& part : rtpPorts.split(QLatin1Char(';'))) {
        const int at = part.indexOf(QLatin1Char('@'));
        bool ok = false;
        const int port = (at < 0 ? part : part.left(at)).trimmed().toInt(&ok);
        if (!ok || !validPort(port)) continue;
        m_localRtpPorts.append(LocalRtpPort{port, at < 0 ? QString() : part.mid(at + 1).trimmed()});
    }
    // The list is never left empty, so its first entry can serve as the start of the port probe in
    // connectSip.
    if (m_localRtpPorts.isEmpty()) m_localRtpPorts.append(LocalRtpPort{kDefaultRtpPort, QString()});
    m_defaultSipServer = defaultSipServer.toLatin1();
    m_enableIPv6 = enableIPv6;
    m_sipDscp = sipDscp;
    m_sipSessionTimer = sessionTimer;
    m_sipTransport = transport;
    m_registerRetries = retries;
    // The value comes in seconds and is kept in milliseconds, 30 becoming 30000, because
    // connectSip loads it straight into m_countdown.
    m_answerTimeout = answerTimeoutSeconds * 1000;
    m_userAsCallerName = userAsCallerName;
}

// Connects to or hangs up the current station. A null text means success, any other is for the
// user. While one call runs, a second one changes nothing but the hang-up mark.
QString CZuzeLib::Connect(bool on) {
    if (m_connecting) {
        // Reached from an event processed while a lookup waits: a hang-up
        // is kept for the running connect, which then gives up.
        if (!on) m_hangUpWhileConnecting = true;
        return GetLibConnectError(CONNECT_SILENT, QString());
    }
    ConnectingFlag connecting(m_connecting);
    m_hangUpWhileConnecting = false;

    if (!on) {
        SocketLockHolder hold(socketLock());
        // The socket lock is taken before the connect lock; code that needs both must keep this
        // order, or two threads could wait for each other.
        QMutexLocker<QMutex> hangUp(&m_connectLock);
        if (!m_callButton.load() && !m_playing.load() && m_autoCallForward && !m_cfNumberOff.isEmpty())
            controllerplatform::CallForward(m_cfNumberOff);
        const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
        switch (kindOf(protocol)) {
            case Kind::Rtp:
                // The engine is told to hang up only when the state is beyond registering, so the
                // state is tested before it is set to idle.
                if (m_callState.load() > CALL_SIP_REGISTERING && m_engine) m_engine->ConnectOff();
                m_callState = CALL_IDLE;
                break;
            case Kind::Sip:
                if (m_callState.load() > CALL_SIP_REGISTERING) {
                    // The state is lowered before ConnectOff, so code that reads it during the
                    // hang-up no longer sees a running call.
                    m_callState = CALL_SIP_REGISTERING;
                    if (m_engine) m_engine->ConnectOff();
                    m_lastSipStatus = 0;
                }
                m_callState = CALL_IDLE;
                controllerplatform::CallStatus(0, QString(), PROTOCOL_SIP);
                // Gives the station back its own protocol and user if they had been replaced for
                // SIP.
                ensureSIPServer(false);
                break;
            default:
                m_callState = CALL_IDLE;
                if (m_engine) m_engine->ConnectOff();
                break;
        }
        createRtpSockets(false);
        m_serverMode = false;
        // This comes after the state is idle; otherwise a receiving connection would still count
        // as needed and keep audio and engine.
        setAVlivelibOff();
        // A call muted by the call button (compatibility mode 3) hangs up
        // with the button: audio and engine go, the input is unmuted.
        if (m_inputMuted) Mic(false);
        m_receiveAlways = false;
        m_returnHeard = false;
        return QString();
    }

    // The peer is resolved before the socket lock is taken: an SRV lookup
    // runs the event loop, and the receive pass must not wait for it.
    const bool haveStation = m_init.station != nullptr;
    const QString serverText = haveStation ? QString::fromUtf8(m_init.station->server)
                                           : QString::fromStdString(m_defaults.fallbackServer);
    const QString stationName = haveStation ? QString::fromUtf8(m_init.station->name) : QString();
    const int protocol = haveStation ? m_init.station->protocol : m_init.protocol;
    // A streaming server is fed only what its listeners can play: a station
    // of another codec is refused before anything starts or connects.
    if (haveStation && !StationProtocolCarriesCodec(protocol, m_init.codec))
        return GetLibConnectError(CONNECT_UNSUPPORTED, stationName);
    QHostAddress serverModeLocal;
    int serverModePort = 0;
    // A multicast receiver is left out because it needs the group's address and cannot listen for
    // just any sender.
    const bool serverMode = kindOf(protocol) == Kind::Rtp && protocol != PROTOCOL_MULTICAST_RECEIVER &&
                            parseServerMode(serverText, serverModeLocal, serverModePort);
    RTPDestinationAddress dest;
    // An empty server is not looked up; it gets its own message further down.
    if (kindOf(protocol) == Kind::Rtp && !serverMode && !serverText.isEmpty()) dest = GetIPAndPort(serverText);
    // Nothing has been opened or changed for the new connection yet, so a hang-up during the
    // lookup needs no undoing.
    if (m_hangUpWhileConnecting) return GetLibConnectError(CONNECT_SILENT, QString());

    // Held until Connect returns, so the receive pass does not meet half-built sockets.
    SocketLockHolder hold(socketLock());
    m_serverMode = false;
    m_receiveAlways = m_init.codec > CODEC_FOLLOW_CALLER;
    m_returnHeard = false;
    m_remoteChangeSeen = false;
    m_streamLossReported = false;
    m_lastLed = kLedIdle;
    emit DrawLED(kLedIdle);
    if (!m_callButton.load() && !m_playing.load() && m_autoCallForward && !m_cfNumber.isEmpty())
        controllerplatform::CallForward(m_cfNumber);
    clearSockets();
    if (!haveStation) {
        // The pointer refers to the string inside m_defaults, which must not be changed while
        // m_init.server is in use. Server and codec are set before Startlivelib below.
        m_init.server = m_defaults.fallbackServer.c_str();
        m_init.codec = CODEC_MP2;
    }
    if (!m_engine) Startlivelib(ENGINE_START);
    if (serverText.isEmpty())
        return tr("No server address filled in.\nPlease fill in the URL or ip-address at the server field.");

    QString error;
    int result = 0;
    switch (kindOf(protocol)) {
        case Kind::Rtp: {
            m_callState = CALL_SETTING_UP;
            m_serverText = serverText;
            m_calleeParts = serverText.split(QLatin1Char('@'));
            m_localRtpPort = kDefaultRtpPort;
            if (serverMode) {
                if (!validPort(serverModePort)) return GetLibConnectError(CONNECT_BAD_PARAMETER, stationName);
                // One bind without stepping: callers dial the port written in the server field, so
                // another free port would be of no use to them.
                auto socket = std::make_unique<QUdpSocket>();
                if (!socket->bind(serverModeLocal, static_cast<quint16>(serverModePort),
                                  QAbstractSocket::DontShareAddress))
                    return GetLibConnectError(CONNECT_NO_FREE_PORT, stationName);
                // The peer is unknown until it sends, so the service class is set without an
                // address, the destination stays empty and the latch gets no expected source.
                SetQOS(socket.get(), QHostAddress());
                appendSocket(m_audioSockets, std::move(socket), UdpDestination{});
                m_latch.expect({});
                m_localRtpPort = serverModePort;
                m_serverMode = true;
                // setAVOn has already removed audio and engine, so the socket, the mode and the
                // state are what remains to be undone.
                if (!setAVOn(error, 0, 0)) {
                    clearSockets();
                    m_serverMode = false;
                    m_callState = CALL_IDLE;
                    return error;
                }
                emit UpdateCall(QString(), CALLCODE_CONNECTING);
                m_callState = CALL_WAITING_FOR_PEER;
                return QString();
            }
            // The two failures of GetIPAndPort part here: -1 is a server that was not found, 0 or
            // a number above 65535 is a wrong setting.
            if (dest.port < 0) return tr("Can not find server: ") + stationName;
            if (!validPort(dest.port)) return GetLibConnectError(CONNECT_BAD_PARAMETER, stationName);
            if (protocol != PROTOCOL_MULTICAST_RECEIVER) {
                if (!BindforRTP(dest)) return GetLibConnectError(CONNECT_NO_FREE_PORT, stationName);
            } else {
                const QString failure = connectMulticast(dest);
                // Success is a null text, which is why isNull is asked here.
                if (!failure.isNull()) return failure;
            }
            StartSendingUDP();
            emit UpdateCall(QString(), CALLCODE_CONNECTING);
            // In this mode the call button controls the sending, so with the button off the
            // console is told that the connection waits.
            if (m_init.station && m_init.station->compMode == kCompatComrex && !m_callButton.load())
                emit UpdateCall(QString(), CALLCODE_COMPAT_WAITING);
            return QString();
        }
        case Kind::Sip:
            return connectSip();
        case Kind::SrtSend:
            // A sender is connected by the engine alone; unlike a receiver, it does not have its
            // audio started here.
            result = m_engine->Connect();
            if (result != 0) return GetLibConnectError(result, stationName);
            emit UpdateCall(QString(), CALLCODE_CONNECTING);
            m_callState = CALL_CONNECTED;
            updateTickerWake();
            return QString();
        case Kind::SrtReceive:
            // Audio runs before the engine connects. The state then stays at waiting, since a
            // receiver is not connected until a sender appears.
            if (!setAVOn(error, 0, 0)) return error;
            result = m_engine->Connect();
            if (result != 0) return GetLibConnectError(result, stationName);
            emit UpdateCall(QString(), CALLCODE_CONNECTING);
            m_receiveAlways = true;
            m_callState = CALL_WAITING_FOR_PEER;
            updateTickerWake();
            return QString();
        case Kind::Feed:
            return connectFeed(stationName);
        case Kind::Engine:
            result = m_engine->Connect();
            if (result != 0) return GetLibConnectError(result, stationName);
            emit UpdateCall(QString(), CALLCODE_CONNECTING);
            m_callState = CALL_CONNECTED;
            return QString();
    }
    return QString();
}

// Joins the multicast group; a null result on success, else the error text.
QString CZuzeLib::connectMulticast(const RTPDestinationAddress& dest) {
    const QString stationName = m_init.station ? QString::fromUtf8(m_init.station->name) : QString();
    // IPv6 is chosen when the group has no IPv4 address, and the socket must be bound in the same
    // family to join it.
    const bool v6 = dest.address.isNull();
    m_remoteAddress = v6 ? dest.address6 : dest.address;
    m_localRtpPort = dest.port;
    auto socket = std::make_unique<QUdpSocket>();
    const QHostAddress any(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4);
    // The address is shared, unlike for the other sockets, so several receivers on one computer
    // can listen to the same group and port.
    bool joined = socket->bind(any, static_cast<quint16>(dest.port), QAbstractSocket::ShareAddress);
    // With a chosen network interface the group is joined there, otherwise the system picks one. A
    // failed bind and a failed join end in the same text.
    if (joined)
        joined = m_nic.isValid() ? socket->joinMulticastGroup(m_remoteAddress, m_nic)
                                 : socket->joinMulticastGroup(m_remoteAddress);
    if (!joined) return tr("Can not join multicast group ");
    UdpDestination group;
    group.address = m_remoteAddress;
    group.port = dest.port;
    appendSocket(m_audioSockets, std::move(socket), group);
    // Packets to a group carry the sender's own address as source, so the group address cannot
    // serve as the expected source.
    m_latch.expect({});
    QString error;
    if (!setAVOn(error, 0, 0)) {
        clearSockets();
        return error;
    }
    const int result = m_engine ? m_engine->Connect() : CONNECT_BAD_PARAMETER;
    if (result != 0) return GetLibConnectError(result, stationName);
    emit UpdateCall(QString(), CALLCODE_CONNECTING);
    m_receiveAlways = true;
    m_callState = CALL_WAITING_FOR_PEER;
    return QString();
}

// Where a station without an account takes its calls, for the console to
// show: nobody but its callers' own dialling can find it.
void CZuzeLib::announceWaiting() {
    // The engine fills in the host and returns the port; 0 or less means that there is no address
    // to show, and nothing is reported.
    char host[kSipHostBytes] = {};
    const int port = m_engine ? m_engine->SipCallableAddress(host, sizeof host) : 0;
    if (port <= 0) return;
    const QString address = QString::fromLatin1(host);
    // An IPv6 address gets brackets to keep its colons apart from the port: "::1" with 5060
    // becomes "[::1]:5060".
    const QString text = address.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(address).arg(port)
                                                             : QStringLiteral("%1:%2").arg(address).arg(port);
    emit UpdateCall(text, CALLCODE_WAITING_FOR_CALLS);
}

// Prepares a SIP station: audio first, then a free media port, then the reset of the last call's
// media values, and at last the registration or the first invite. The media sockets are opened
// later by createRtpSockets, once a call has its streams.
QString CZuzeLib::connectSip() {
    m_callState = CALL_SETTING_UP;
    m_serverText = m_init.station ? QString::fromUtf8(m_init.station->server) : QString();
    m_calleeParts = m_serverText.split(QLatin1Char('@'));
    m_localRtpPort = kDefaultRtpPort;
    QString error;
    if (!setAVOn(error, 0, 0)) return error;
    int port = m_localRtpPorts.isEmpty() ? kDefaultRtpPort : m_localRtpPorts.first().port;
    // Each port is tried by binding a socket that closes again at the end of the pass, which
    // leaves the port free for the call. With 5004 and 5006 taken, the third pass finds 5008.
    // Passing 65535 ends the search with an error.
    for (;; port += kSipProbeStep) {
        if (!validPort(port)) return GetLibConnectError(CONNECT_NO_FREE_PORT, QString());
        QUdpSocket probe;
        if (probe.bind(QHostAddress(QHostAddress::AnyIPv4), static_cast<quint16>(port),
                       QAbstractSocket::DontShareAddress))
            break;
    }
    m_localRtpPort = port;
    // Values of an earlier call are cleared before Register or SendInvite runs, so the new call
    // does not start with an old media port or destination.
    m_init.localPort2 = 0;
    m_init.extraMediaText = nullptr;
    m_init.remoteVideoPort = 0;
    m_destinations.clear();
    m_callState = CALL_SIP_REGISTERING;
    int result = 0;
    int countdown = kRegisterCountdownMs;
    // Without a user name there is no account: the call button then decides between calling at
    // once and listening for callers.
    if (!m_init.user || !m_init.user[0]) {
        m_callState = CALL_SIP_FREE;
        if (m_callButton.load()) {
            // The first invite of an anonymous call: it may ring for the
            // answer time-out like every other invite.
            result = SendInvite();
            countdown = m_answerTimeout;
        } else {
            // Waiting for a call without an account: the agent listens
            // (registering without an account sends nothing).
            result = m_engine ? m_engine->Register() : CONNECT_BAD_PARAMETER;
            if (result == 0) {
                emit UpdateCall(QString(), CALLCODE_CONNECTING);
                announceWaiting();
            }
        }
    } else {
        emit UpdateCall(QString(), CALLCODE_REGISTERING);
        result = m_engine ? m_engine->Register() : CONNECT_BAD_PARAMETER;
        m_retryCounter = 0;
    }
    // A failure returns before the countdown is set, so no time-out starts for an attempt that did
    // not begin.
    if (result != 0) return GetLibConnectError(result, QString());
    // Six seconds apply to a registration and to listening without an account; a first invite gets
    // the longer or shorter answer time-out from SetSIPDefaults.
    m_countdown = countdown;
    return QString();
}
