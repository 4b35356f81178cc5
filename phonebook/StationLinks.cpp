// The phone-book set: station links. A "vexaatlas" link selects a station
// of the books; a "vexa" link describes a SIP station on a server of the
// "known" book, which is stored in "Web links" and selected.
#include <QByteArray>

#include <string>
#include <vector>

#include "LinkStation.h"
#include "PhonebookKeys.h"
#include "StationCsvColumns.h"
#include "StationCsvReader.h"
#include "StationCsvWriter.h"
#include "StationLink.h"
#include "StationText.h"
#include "phonebookIO.h"

namespace {

// The codec set of the station lists (the one catalogue).
constexpr int kLinkCodecSet = 0;
// The book that receives the stations of links.
constexpr int kWebLinksBook = 1;
// Servers at which the distant side calls us: the question offers
// "Connect" rather than a call.
const char* const kWaitingServers[] = {"waitforcall", "autoanswer"};

// A link for the log: scheme and host only. The user part and the query
// carry passwords and seeds.
QString loggedLink(const StationLink& link) {
    return QString::fromStdString(link.scheme + "://" + link.host);
}

const char* refusalText(LinkStationResult result) {
    switch (result) {
        case LinkStationResult::Built: return "built";
        case LinkStationResult::NotStationScheme: return "not a station link";
        case LinkStationResult::NoServer: return "no server, or one too long";
        case LinkStationResult::BadProtocol: return "no SIP protocol";
        case LinkStationResult::UnknownServer: return "server not in the known book";
        case LinkStationResult::UserTooLong: return "user name too long";
    }
    return "refused";
}

QByteArray csvRow(const StationProfile& station) {
    StationProfile copy = station;
    StationProfile* rows[] = {&copy};
    const int needed = WriteStationsToCSV(kStationColumnSetPhoneBook, rows, 1, nullptr, 0);
    if (needed < 0) return QByteArray();
    QByteArray text(needed + 1, '\0');
    WriteStationsToCSV(kStationColumnSetPhoneBook, rows, 1, text.data(), static_cast<size_t>(text.size()));
    text.truncate(needed);
    return text;
}

// The station as the phone book keeps it: its row as written after the row
// was read back once (reading fills defaults into empty cells), so a station
// fresh from a link and one read from "URI.csv" compare alike.
QByteArray storedRow(const StationProfile& station) {
    const QByteArray written = csvRow(station);
    int count = 0;
    StationProfile** read =
        ParseStationList(written.constData(), static_cast<int>(written.size()), &count, kLinkCodecSet, 0);
    if (count != 1 || !read) return QByteArray();
    return csvRow(*read[0]);
}

bool sameStation(const StationProfile& stored, const StationProfile& fresh) {
    const QByteArray row = storedRow(stored);
    return !row.isEmpty() && row == storedRow(fresh);
}

}  // namespace

bool phonebookIO::AddStationFromURI(QString uri) {
    StationLink link;
    const StationLinkParse parsed = ParseStationLink(uri.toStdString(), &link);
    if (parsed == StationLinkParse::NotALink) return false;
    if (parsed != StationLinkParse::Parsed) {
        qInfo("station links: a link was refused (malformed)");
        return false;
    }
    const bool connect = LinkAsksToConnect(link);

    if (link.scheme == kStationSelectScheme) {
        const std::string name = LinkSelectedName(link);
        if (!name.empty()) selectProfilebyName(QString::fromStdString(name), -1);
        return connect;
    }

    std::vector<const StationProfile*> known;
    for (int b = 0; b < phonebookCount; ++b) {
        if (!phonebooks[b]->known) continue;
        for (int i = 0; i < phonebooks[b]->count; ++i) known.push_back(phonebooks[b]->stations[i].get());
        break;
    }
    StationProfile station;
    const LinkStationResult built =
        BuildLinkStation(link, known.data(), static_cast<int>(known.size()), &station);
    if (built != LinkStationResult::Built) {
        qInfo("station links: %s refused: %s", qPrintable(loggedLink(link)), refusalText(built));
        return false;
    }
    // Links are stored in "Web links" only; before the books are loaded the
    // book in its place may be another one.
    if (phonebookCount <= kWebLinksBook || phonebooks[kWebLinksBook]->fileName != QLatin1String(kWebLinksFile))
        return false;

    PhoneBook& links = *phonebooks[kWebLinksBook];
    const QString name = StationText(station.name, sizeof station.name);
    const int index = links.FindProfile(name);
    if (index < 0 && links.count >= PhoneBook::kMaxStations) {
        // The station could not be stored; asking to call would call
        // whichever station is current instead.
        qWarning("station links: %s refused: \"%s\" is full", qPrintable(loggedLink(link)), kWebLinksFile);
        return false;
    }
    const bool unchanged = index >= 0 && sameStation(*links.stations[index], station);
    if (unchanged)
        NewSelection(kWebLinksBook, index);
    else
        AddStation(kWebLinksBook, station, index);

    // A call goes out unasked only to a station the user already had.
    if (connect && unchanged) return true;
    const QString server = StationText(station.server, sizeof station.server);
    QString button;
    for (const char* waiting : kWaitingServers)
        if (server.compare(QLatin1String(waiting), Qt::CaseInsensitive) == 0) button = tr("Connect");
    emit AskToCall(name, button);
    return false;
}
