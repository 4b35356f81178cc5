// A feed to an Icecast or Shoutcast server: it runs for as long as the
// station is connected. With the call button off it carries silence in
// the stream's format, so that the server keeps the source (and its
// listeners) and the call button goes back on air in the same stream,
// without a new login. GUI thread.
#include "CZuzeLib.h"
#include "CallUpdateCodes.h"
#include "StationProtocol.h"
#include "livelib.h"

// The audio starts before the login: a device that opens at another rate
// than asked restarts the engine, which would drop a client that is
// already logged in. Until the login has made the state connected nothing
// is sent.
QString CZuzeLib::connectFeed(const QString& stationName) {
    QString error;
    if (!setAVOn(error, 0, 0)) return error;
    m_inputMuted = !m_callButton.load();
    applyInputGain();
    const int result = m_engine ? m_engine->Connect() : CONNECT_BAD_PARAMETER;
    if (result != 0) {
        m_inputMuted = false;
        applyInputGain();
        return GetLibConnectError(result, stationName);
    }
    m_receiveAlways = true;
    emit UpdateCall(QString(), CALLCODE_CONNECTING);
    m_callState = CALL_CONNECTED;
    return QString();
}

bool CZuzeLib::feedRuns() const {
    const int protocol = m_init.station ? m_init.station->protocol : m_init.protocol;
    return StationProtocolFeedsServer(protocol) && m_callState.load() == CALL_CONNECTED && m_receiveAlways.load();
}

QString CZuzeLib::switchFeedInput(bool on) {
    if (on == m_callButton.load()) return QString();
    if (on && !AudioIsOn.load()) {
        QString error;
        if (!setAVOn(error, 0, 2)) return error;
    }
    m_callButton = on;
    m_inputMuted = !on;
    applyInputGain();
    if (on) {
        emit UpdateCall(QString(), CALLCODE_CALL_ON);
        m_huntIndex = 0;
    }
    return QString();
}
