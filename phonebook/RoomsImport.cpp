// Room lists of the room service turned into a phone book: one locked
// station per room, with the room's access code as PIN seed and its
// schedule in the time fields.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cstring>

#include "CodecId.h"
#include "Options.h"
#include "PhonebookKeys.h"
#include "PhonebookMessage.h"
#include "StationProtocol.h"
#include "StationText.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {

constexpr int kRoomSampleRate = 48000;
constexpr int kMonoBitrate = 252000;
constexpr int kStereoBitrate = 492000;
constexpr int kStereo = 2;
constexpr int kMono = 1;
// "Voice" traffic class of the station lists.
constexpr uint8_t kRoomQosVoice = 0x80;
constexpr int kDefaultJitter = 150;
const char kNotHidden[] = "no";

QString text(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); }
bool has(const QJsonObject& object, const char* key) { return object.contains(QLatin1String(key)); }

StationProfile roomStation(const QJsonObject& room) {
    StationProfile s;
    std::memset(&s, 0, sizeof s);
    const QString name = text(room, "name");
    SetStationText(s.name, sizeof s.name, name);
    SetStationText(s.recName, sizeof s.recName, QStringLiteral("Rec %1").arg(name));
    s.protocol = PROTOCOL_SC_RTP;
    s.encoder = static_cast<int8_t>(CODEC_VUZU);
    s.channels = kMono;
    s.sampleRate = kRoomSampleRate;
    s.bitrate = kMonoBitrate;
    s.reqCodec = static_cast<int8_t>(CODEC_NONE);
    s.answerMode = STATION_ANSWER_SYMMETRIC;
    s.qos = kRoomQosVoice;
    s.frames = 1;
    s.locked = 1;
    if (has(room, "code")) SetStationText(s.secureSeed, sizeof s.secureSeed, text(room, "code"));
    if (has(room, "admincode")) SetStationText(s.hostcode, sizeof s.hostcode, text(room, "admincode"));
    if (has(room, "server"))
        SetStationText(
            s.server, sizeof s.server,
            QStringLiteral("%1:%2").arg(text(room, "server")).arg(room.value(QLatin1String("port")).toInt(0)));
    if (has(room, "image")) SetStationText(s.streamIcon, sizeof s.streamIcon, text(room, "image"));
    if (has(room, "jitter"))
        s.jitterBuffer = static_cast<uint32_t>(room.value(QLatin1String("jitter")).toInt(kDefaultJitter));
    if (has(room, "hidden"))
        s.hidden = text(room, "hidden") == QLatin1String(kNotHidden) || !room.value(QLatin1String("hidden")).isString()
                       ? 0
                       : 1;

    if (has(room, "timezone") && has(room, "scheduled")) {
        const QString zone = text(room, "timezone");
        const QJsonArray schedule = room.value(QLatin1String("scheduled")).toArray();
        for (const QJsonValue& value : schedule) {
            const QJsonObject entry = value.toObject();
            const QString dt = QStringLiteral("%1T%2%3").arg(text(entry, "date"), text(entry, "time"), zone);
            const QDateTime start = QDateTime::fromString(dt, Qt::ISODate);
            QDateTime end = start;
            SetStationText(s.startTime, sizeof s.startTime, dt);
            if (has(entry, "days")) {
                const int days = entry.value(QLatin1String("days")).toInt(0);
                SetStationText(s.duration, sizeof s.duration, QString::number(days));
                end = start.addDays(days);
            }
            if (has(entry, "channels"))
                s.channels = static_cast<int8_t>(entry.value(QLatin1String("channels")).toInt(kMono));
            if (s.channels == kStereo) s.bitrate = kStereoBitrate;
            const QDateTime now = QDateTime::currentDateTimeUtc();
            if (start.isValid() && end.isValid() && start <= now && now <= end) break;
        }
    }
    return s;
}

}  // namespace

void phonebookIO::writephonebookfromjson(QByteArray json, QString file, bool all) {
    // Neither the local book, "Web links" nor a book of another address is
    // a room list's target.
    int idx = downloadTarget(file, downloadAddress);
    if (idx == kRefusedTarget) return;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (document.isNull() || document.isEmpty() || !document.isObject()) return;

    if (idx < 0) {
        if (!appendBook(std::make_unique<PhoneBook>(file, downloadAddress, QString()))) {
            qWarning("phone books: the set is full; the room list %s is not imported", qPrintable(file));
            return;
        }
        idx = phonebookCount - 1;
    } else if (all) {
        phonebooks[idx]->EmptyPhonebook();
    }
    PhoneBook& book = *phonebooks[idx];

    const QJsonArray rooms = document.object().value(QLatin1String("rooms")).toArray();
    for (const QJsonValue& value : rooms) {
        const QJsonObject room = value.toObject();
        if (!has(room, "name")) continue;
        StationProfile record = roomStation(room);
        // A room is the station of its name: importing again updates it.
        const int found = book.FindProfile(StationText(record.name, sizeof record.name));
        if (found >= 0) {
            const int presence = book.presenceValue[found];
            book.ReplaceProfile(found, record);
            unHideProfile(&book, found);
            if (idx == currentBook && found == currentIndex) {
                currentProfile = *book.stations[found];
                emit NewProfile(&currentProfile, presence);
            }
        } else {
            book.AddProfile(&record);
        }
    }
    if (book.count > 0) {
        WritePhonebook(idx);
        emit InitPhoneBookList(false);
        if (inisettings)
            Options::storeCredential(*inisettings, PhonebookKeys::BookAddressKey(file), downloadAddress);
    }
}
