// One phone book: an ordered list of up to 4096 stations with the address it
// came from, the file it is kept in and the name the station chooser shows,
// plus per station its last use and SIP presence.
//
// A plain object without signals; it neither reads nor writes files (the
// phone-book set does). The set creates, owns and deletes the books. Every
// use is on the GUI thread. The icon table is shared by all books and lives
// for the whole run.
#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

#include "StationProfile.h"

// Presence value of a station that nobody watches.
constexpr int kPresenceNone = -2;
// Presence value of a station watched by a presence subscription.
constexpr int kPresenceWatched = -1;

class PhoneBook {
public:
    static constexpr int kMaxStations = 4096;

    // Note the order: file name first.
    PhoneBook(const QString& file, const QString& address, const QString& name);
    ~PhoneBook();
    PhoneBook(const PhoneBook&) = delete;
    PhoneBook& operator=(const PhoneBook&) = delete;

    // The name a book of that file and name is shown under: the name, else
    // the file name, up to its last ".".
    static QString shownName(const QString& file, const QString& name);

    // Deletes every station; names, address and flags stay.
    void EmptyPhonebook();

    // The station's name, empty for an empty slot.
    QString profileNameKey(int index) const;
    // True when slot index holds a station named exactly name.
    bool testProfileNameKey(int index, QString& name) const;
    // First station named exactly name, -1 when none.
    int FindProfile(QString name) const;
    // First station whose Server contains text, ignoring case; -1 when none.
    int FindProfileServer(QString text) const;

    // Sets the presence of the SIP stations whose address (Server without
    // port, completed with "@" sipServer) equals destination; returns them.
    QList<int> setPresenceFromSIPDestination(QString destination, QString sipServer, int value);

    // Appends a copy of the station; the caller's record gets Answer mode
    // "symmetric" and, for VUZU, Frames 0 first. Returns the new index, or
    // 1 (nothing changed) when the book is full.
    int AddProfile(StationProfile* station);
    // Removes a station, moving the later ones down with their values.
    // An index outside the book changes nothing. Returns 0.
    int RemoveProfile(int index);
    // Copies the record over station index and forgets its last use and
    // presence. Returns 0 (1 for an index outside the book).
    int ReplaceProfile(int index, StationProfile station);

    // Registers an image file under its file name (without folder).
    static void addIcon(QString path);
    // The icon registered under name (exact), empty when none.
    static QIcon getIcon(QString name);

    QString address;
    QString fileName;
    QString displayName;
    // The Folder value of the stations of this book within its file (empty
    // for the book of the stations without one); written into each station
    // when the file is saved.
    QString folder;
    int count = 0;
    // The station records; the slot after the last station is empty.
    std::array<std::unique_ptr<StationProfile>, kMaxStations + 1> stations;
    std::array<QString, kMaxStations> lastUsedText;
    std::array<int64_t, kMaxStations> lastUsedTime{};
    std::array<int, kMaxStations> presenceValue{};
    bool known = false;
    bool expanded = false;

    static QMap<QString, QIcon> mappedIcons;

private:
    void clearValues(int index);
};
