#include "PhoneBook.h"

#include <cstring>

#include "CodecId.h"
#include "StationProtocol.h"
#include "StationText.h"

namespace {

const char* const kKnownBookName = "known";

} // namespace

QMap<QString, QIcon> PhoneBook::mappedIcons;

QString PhoneBook::shownName(const QString& file, const QString& name)
{
    QString shown = name.isEmpty() ? file : name;
    const int dot = shown.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        shown.truncate(dot);
    return shown;
}

PhoneBook::PhoneBook(const QString& file, const QString& address_, const QString& name)
    : address(address_), fileName(file), displayName(shownName(file, name))
{
    known = displayName == QLatin1String(kKnownBookName);
    presenceValue.fill(kPresenceNone);
}

PhoneBook::~PhoneBook()
{
    EmptyPhonebook();
}

void PhoneBook::clearValues(int index)
{
    lastUsedText[index].clear();
    lastUsedTime[index] = 0;
    presenceValue[index] = kPresenceNone;
}

void PhoneBook::EmptyPhonebook()
{
    for (int i = 0; i < count; ++i) {
        stations[i].reset();
        clearValues(i);
    }
    count = 0;
}

QString PhoneBook::profileNameKey(int index) const
{
    if (index < 0 || index >= count || !stations[index])
        return QString();
    return StationText(stations[index]->name, sizeof stations[index]->name);
}

bool PhoneBook::testProfileNameKey(int index, QString& name) const
{
    if (index < 0 || index >= count || !stations[index])
        return false;
    return profileNameKey(index) == name;
}

int PhoneBook::FindProfile(QString name) const
{
    for (int i = 0; i < count; ++i)
        if (testProfileNameKey(i, name))
            return i;
    return -1;
}

int PhoneBook::FindProfileServer(QString text) const
{
    for (int i = 0; i < count; ++i) {
        const QString server = StationText(stations[i]->server, sizeof stations[i]->server);
        if (server.contains(text, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

QList<int> PhoneBook::setPresenceFromSIPDestination(QString destination, QString sipServer, int value)
{
    QList<int> matched;
    for (int i = 0; i < count; ++i) {
        if (!StationProtocolIsSip(stations[i]->protocol))
            continue;
        QString s = StationText(stations[i]->server, sizeof stations[i]->server);
        const int colon = s.indexOf(QLatin1Char(':'));
        if (colon > 0)
            s.truncate(colon);
        if (!s.contains(QLatin1Char('@')))
            s += QLatin1Char('@') + sipServer;
        if (s == destination) {
            presenceValue[i] = value;
            matched.append(i);
        }
    }
    return matched;
}

int PhoneBook::AddProfile(StationProfile* station)
{
    if (count >= kMaxStations)
        return 1;
    station->answerMode = STATION_ANSWER_SYMMETRIC;
    if (station->encoder == CODEC_VUZU)
        station->frames = 0;
    stations[count] = std::make_unique<StationProfile>(*station);
    clearValues(count);
    const int index = count++;
    return index;
}

int PhoneBook::RemoveProfile(int index)
{
    if (index < 0 || index >= count)
        return 0;
    for (int i = index; i + 1 < count; ++i) {
        stations[i] = std::move(stations[i + 1]);
        lastUsedText[i] = lastUsedText[i + 1];
        lastUsedTime[i] = lastUsedTime[i + 1];
        presenceValue[i] = presenceValue[i + 1];
    }
    --count;
    stations[count].reset();
    clearValues(count);
    return 0;
}

int PhoneBook::ReplaceProfile(int index, StationProfile station)
{
    if (index < 0 || index >= count)
        return 1;
    *stations[index] = station;
    clearValues(index);
    return 0;
}

void PhoneBook::addIcon(QString path)
{
    const int back = path.lastIndexOf(QLatin1Char('\\'));
    const QString key = back >= 0 ? path.mid(back + 1) : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QIcon icon(path);
    icon.addFile(path, QSize(), QIcon::Disabled, QIcon::Off);
    icon.actualSize(QSize(100, 100), QIcon::Normal, QIcon::Off);
    mappedIcons[key] = icon;
}

QIcon PhoneBook::getIcon(QString name)
{
    return mappedIcons.value(name);
}
