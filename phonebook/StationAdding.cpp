// The phone-book set: storing stations from the editor and from links, and
// the SIP addresses whose presence is watched.
#include <QDateTime>

#include <vector>

#include "StationProtocol.h"
#include "StationText.h"
#include "phonebookIO.h"

namespace {

// Stations with one of these in their Server are listed but never marked
// as watched.
const char* const kUnwatchedServers[] = {"autoanswer", "waitforcall", "dummy"};

bool watchable(const QString& server) {
    for (const char* word : kUnwatchedServers)
        if (server.contains(QLatin1String(word))) return false;
    return true;
}

}  // namespace

void phonebookIO::AddStation(int book, StationProfile station, int index) {
    if (book < 0 || book >= phonebookCount) return;
    PhoneBook& pb = *phonebooks[book];
    if (index >= 0) {
        if (index >= pb.count) return;  // no station there to replace
        pb.ReplaceProfile(index, station);
        WritePhonebook(book);
        NewSelection(book, index);
    } else {
        pb.AddProfile(&station);  // a full book refuses it
        WritePhonebook(book);
        NewSelection(book, pb.count - 1);
    }
    emit InitStationList();
}

void phonebookIO::AddLocalStation(StationProfile np, int book, int index) { AddStation(book, np, index); }

void phonebookIO::setSipServer(QString srv, QString user) {
    sipServer = srv;
    sipUser = user;
}

void phonebookIO::setPresence(bool on, int max) {
    presenceOn = on;
    presenceMax = max;
}

void phonebookIO::getSubscriptionsList(QStringList* list, const QString& registeredServer) {
    if (!list) return;
    list->clear();
    if (registeredServer.isEmpty()) return;
    const bool sameAsDefault = registeredServer == sipServer;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<qint64> times;  // beside list: when each was used

    for (int b = 0; b < phonebookCount; ++b) {
        PhoneBook& pb = *phonebooks[b];
        for (int i = 0; i < pb.count; ++i) {
            const StationProfile& station = *pb.stations[i];
            QString server = StationText(station.server, sizeof station.server);
            const bool ok = watchable(server);
            if (!StationProtocolIsSip(station.protocol) || server.isEmpty()) {
                pb.presenceValue[i] = kPresenceNone;
                continue;
            }
            server = server.section(QLatin1Char(':'), 0, 0);
            const QStringList serverParts = server.split(QLatin1Char('@'));
            QString user = StationText(station.user, sizeof station.user);
            if (!user.isEmpty()) user = user.section(QLatin1Char(':'), 0, 0);
            const QStringList userParts = user.split(QLatin1Char('@'));

            const qint64 used = (b == currentBook && i == currentIndex) ? now : pb.lastUsedTime[i];
            if (used == 0) {
                pb.presenceValue[i] = kPresenceNone;
                continue;
            }

            QString address;
            if (serverParts.size() >= 2) {
                if (serverParts[1].contains(registeredServer)) address = server;
            } else if (user.contains(QLatin1String(kDefaultUserName)) && sameAsDefault) {
                address = serverParts[0] + QLatin1Char('@') + registeredServer;
            } else if (userParts.size() >= 2 && userParts[1].contains(registeredServer)) {
                address = serverParts[0] + QLatin1Char('@') + registeredServer;
            }
            pb.presenceValue[i] = (!address.isEmpty() && ok) ? kPresenceWatched : kPresenceNone;

            if (address.isEmpty() || list->contains(address)) continue;
            // Least recently used first; equal times keep book order.
            size_t at = 0;
            while (at < times.size() && times[at] <= used) ++at;
            list->insert(static_cast<int>(at), address);
            times.insert(times.begin() + static_cast<std::ptrdiff_t>(at), used);
        }
    }
    if (presenceMax > 0)  // 0 (or a negative setting): no limit
        while (list->size() > presenceMax) list->removeFirst();
}
