// Remote call parameters: short JSON texts from a remote party that send a
// SIP text message in the current call or change the current station's
// call parameters. GUI thread; the parameter change sleeps and processes
// events (without user input) between its reports to the console.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <cstring>

#include "CZuzeLib.h"
#include "CodecCatalogue.h"
#include "CodecId.h"
#include "EncoderBitrates.h"
#include "SIPMessage.h"
#include "StationProtocol.h"
#include "livelib.h"

namespace {
constexpr int kConsoleStepMs = 100;
constexpr int kDestinationBytes = 256;
constexpr int kFallbackChannels = 1;
constexpr int kFallbackRate = 48000;
constexpr int kFallbackBitrate = 64000;

// A JSON object from a text that may leave out the outer braces; empty when
// the text is no JSON object.
QJsonObject parseObject(const char* text) {
    QByteArray json(text ? text : "");
    if (!json.startsWith('{')) json = '{' + json + '}';
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString member(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toVariant().toString();
}

// A fixed field set from UTF-8 text, left empty when the text does not fit
// below `limit` bytes.
void setField(char* field, size_t size, const QByteArray& text, size_t limit) {
    if (static_cast<size_t>(text.size()) >= std::min(size, limit)) {
        field[0] = 0;
        return;
    }
    std::memcpy(field, text.constData(), static_cast<size_t>(text.size()));
    field[text.size()] = 0;
}

int protocolFrom(const QString& text, int current) {
    const QString p = text.toLower();
    if (p == QLatin1String("sip")) return PROTOCOL_SIP;
    if (p == QLatin1String("rtp")) return PROTOCOL_RTP;
    if (p == QLatin1String("sc-rtp")) return PROTOCOL_SC_RTP;
    if (p == QLatin1String("sc-sip")) return PROTOCOL_SC_SIP;
    return current;
}

int channelsFrom(const QString& m) {
    if (m.startsWith(QLatin1String("4-"))) return 4;
    if (m == QLatin1String("5.1") || m.startsWith(QLatin1String("6-"))) return 6;
    if (m == QLatin1String("7.1") || m.startsWith(QLatin1String("8-"))) return 8;
    return m.startsWith(QLatin1Char('S')) ? 2 : 1;
}

bool listed(const int32_t* list, int value) {
    for (int i = 0; i < CATALOGUE_LIST_ENTRIES && list[i] != 0; ++i)
        if (list[i] == value) return true;
    return false;
}

void consoleStep() {
    QThread::msleep(kConsoleStepMs);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
}  // namespace

QString CZuzeLib::TextMessageFromRemote(char* text) {
    const QString in = QString::fromUtf8(text ? text : "");
    QString message, user, name;
    if (in.contains(QLatin1Char(':'))) {
        const QJsonObject object = parseObject(text);
        if (object.isEmpty()) return QString();
        message = member(object, "M");
        user = member(object, "U");
        name = member(object, "N");
        if (!name.isEmpty()) name = QLatin1Char('"') + name + QLatin1Char('"');
        if (message.isEmpty()) return QString();
    } else {
        message = in;
    }
    SIPMessage record;
    std::memset(&record, 0, sizeof record);
    setField(record.messageText, sizeof record.messageText, message.toUtf8(), sizeof record.messageText);
    setField(record.senderUser, sizeof record.senderUser, user.toUtf8(), sizeof record.senderUser);
    if (m_engine && m_callState.load() != CALL_IDLE && record.messageText[0]) m_engine->SendSIPMesssage(&record);
    return QStringLiteral("%1::%2::%3").arg(user, message, name);
}

void CZuzeLib::SetCallParametersFromRemote(char* text) {
    const QJsonObject object = parseObject(text);
    if (object.isEmpty()) return;
    const QString codecName = member(object, "A");
    const QString destination = member(object, "D");
    const QString protocolText = member(object, "P");
    const QString mode = member(object, "M");
    const QString rateText = member(object, "S");
    const QString bitrateText = member(object, "B");
    if (destination.isEmpty()) return;
    if (m_callState.load() == CALL_CONNECTED) {
        if (destination == QString::fromUtf8(m_station.server)) return;
        if (!m_destinations.isEmpty() &&
            destination == QStringLiteral("%1:%2").arg(m_destinations.first().address.toString())
                               .arg(m_destinations.first().port))
            return;
    }

    if (!codecName.isEmpty()) {
        for (int id = 0; id < CODEC_COUNT; ++id) {
            const EncoderCapabilities* caps = GetEncoderCapabilities(id, CodecPack());
            if (!caps) continue;
            if (codecName != QLatin1String(caps->name) && codecName != QLatin1String(caps->displayname)) continue;
            if (caps->channels[0] != 0) {
                m_station.encoder = static_cast<int8_t>(id);
                m_init.codec = id;
            }
            break;
        }
    }

    const int oldProtocol = m_station.protocol;
    const int protocol = protocolFrom(protocolText, oldProtocol);
    const bool restart = !(StationProtocolIsSip(oldProtocol) && StationProtocolIsSip(protocol));
    if (protocol != oldProtocol) {
        m_station.protocol = protocol;
        if (StationProtocolIsSip(protocol))
            setField(m_station.user, sizeof m_station.user, QByteArray(kDefaultUserName), sizeof m_station.user);
    }

    const QByteArray destinationUtf8 = destination.toUtf8();
    setField(m_station.server, sizeof m_station.server, destinationUtf8, kDestinationBytes);
    m_init.server = m_station.server;
    const bool waiting = destination.startsWith(QLatin1Char(':')) || destination.startsWith(QLatin1String("0.0.0.0:")) ||
                         destination.contains(QLatin1String("autoanswer")) ||
                         destination.contains(QLatin1String("waitforcall"));
    if (waiting || destination != QString::fromUtf8(m_station.name)) {
        if (m_engine) m_engine->setOption(OPTION_JITTER_BUFFER, static_cast<int>(m_station.jitterBuffer));
        m_init.jitterBuffer = static_cast<int32_t>(m_station.jitterBuffer);
    }
    setField(m_station.name, sizeof m_station.name, destinationUtf8, sizeof m_station.name);
    if (StationProtocolIsSip(m_station.protocol)) setCallUser(QString::fromUtf8(m_station.server), false);

    const EncoderCapabilities* caps = GetEncoderCapabilities(static_cast<uint8_t>(m_station.encoder), CodecPack());
    bool ok = false;
    const int rate = rateText.toInt(&ok);
    if (ok && caps && listed(caps->samplerates, rate)) {
        m_station.sampleRate = rate;
        m_init.networkRate = rate;
    }
    if (!mode.isEmpty() && caps) {
        const int channels = channelsFrom(mode);
        if (listed(caps->channels, channels)) {
            m_station.channels = static_cast<int8_t>(channels);
            m_init.channels = channels;
        }
    }
    const int bitrate = bitrateText.toInt(&ok);
    if (ok) {
        int list[BITRATE_LIST_ROOM] = {};
        const int count = GetEncoderBitrates(list, static_cast<uint8_t>(m_station.encoder), m_station.channels,
                                             m_station.sampleRate);
        for (int i = 0; i < count && i < BITRATE_LIST_ROOM; ++i) {
            if (list[i] > 0 && list[i] == bitrate) {
                m_station.bitrate = bitrate;
                m_init.bitrate = bitrate;
                break;
            }
        }
    }

    if (m_callState.load() != CALL_IDLE && restart) {
        emit UpdateCall(QString(), CALLCODE_SRT_LOST);
        consoleStep();
    }
    if (m_callButton.load()) {
        emit UpdateCall(QString(), CALLCODE_INVITE_FAILED);
        consoleStep();
    }
    emit UpdateCall(QString(), CALLCODE_REMOTE_DISCONNECT);
    consoleStep();
    if (!waiting) {
        if (static_cast<uint8_t>(m_station.encoder) >= CODEC_FOLLOW_CALLER) {
            m_station.encoder = CODEC_G722;
            m_station.channels = kFallbackChannels;
            m_station.sampleRate = kFallbackRate;
            m_station.bitrate = kFallbackBitrate;
            m_init.codec = CODEC_G722;
            m_init.channels = kFallbackChannels;
            m_init.networkRate = kFallbackRate;
            m_init.bitrate = kFallbackBitrate;
        }
        emit UpdateCall(QString(), CALLCODE_COMPAT_WAITING);
        consoleStep();
    }
}
