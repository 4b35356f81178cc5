// Small slots of the console, the phone books and the audio dialog: the
// guest name, the access code, the room service's web links for the current
// station and a new audio device choice.
#include <QUrl>

#include "CZuzeLib.h"

namespace {
// A station field as a link part: every byte outside the unreserved set is
// percent-encoded, so a downloaded name cannot change what the link does.
QString linkPart(const char* field, size_t size) {
    const QByteArray raw(field, static_cast<int>(qstrnlen(field, static_cast<uint>(size))));
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(raw)));
}
}  // namespace

void CZuzeLib::NewGuestName(QString name) { m_guestName = name.toUtf8(); }

void CZuzeLib::setAccessCode(QString code) { m_accessCode = code.toUtf8(); }

QString CZuzeLib::getGuestInviteLink() {
    if (m_defaults.roomServiceAddress.empty()) return QString();
    const QString base = QString::fromStdString(m_defaults.roomServiceAddress);
    return QStringLiteral("mailto:?SUBJECT=Join '%1'&BODY=You have been invited to join '%1'\n\nClick the link below\n\n")
               .arg(linkPart(m_station.name, sizeof m_station.name)) +
           base + QStringLiteral("/connect-to/?c=%1").arg(linkPart(m_station.secureSeed, sizeof m_station.secureSeed));
}

QString CZuzeLib::getMixingConsoleLink() {
    if (m_defaults.roomServiceAddress.empty()) return QString();
    return QString::fromStdString(m_defaults.roomServiceAddress) +
           QStringLiteral("/zuze/livecontrol.php?name=%1&code=%2")
               .arg(linkPart(m_station.name, sizeof m_station.name),
                    linkPart(m_station.hostcode, sizeof m_station.hostcode));
}

QString CZuzeLib::getManagerLink() {
    if (m_defaults.roomServiceAddress.empty()) return QString();
    return QString::fromStdString(m_defaults.roomServiceAddress) +
           QStringLiteral("/my-room/?c=%1").arg(linkPart(m_station.hostcode, sizeof m_station.hostcode));
}

void CZuzeLib::NewAudioIO(QString driverName, VexaAudioDevice input, VexaAudioDevice output, int monoInput,
                          int monoOutput, int latency, GENERATORTYPE type) {
    generatorType = type;
    driver = driverName;
    Input = input;
    Output = output;
    MonoInput = monoInput;
    MonoOutput = monoOutput;
    wlatency = latency;
    TakeStationDeviceRates();
    setAndTestAudioFormat();
}
