// The phone-book set: every phone book the program knows (up to 100), loaded
// from the phone-book folder of the data folder, the copy of the current
// station with its place, writing books back to their enciphered files,
// removing books and stations, choosing the current station, adding stations,
// the list of SIP addresses to watch for presence, station links, and the
// backup and restore of the phone-book files.
//
// One instance, made by the station chooser as its child; it owns its books,
// which own their stations. The books stay empty but for a placeholder until
// LoadAllPhonebooks runs (at the end of start-up). GUI thread only; reads
// `inisettings` and `inipath`, which must be set before construction.
//
// The controller takes the new current station from the NewProfile signal:
// connect its slot first, over a direct connection, so it has the station
// before the chooser, the main window and the console hear of it.
//
// Downloads (the provisioned address, icon archives) come with the transfer
// layer; until then `fetchProvisionedPhonebook` and `loadBookIcons` are the
// only places that would start them and they do nothing.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

#include "PhoneBook.h"
#include "StationProfile.h"

struct initlive;

class phonebookIO : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPhonebooks = 100;

    explicit phonebookIO(QObject* parent = nullptr);
    ~phonebookIO() override;

    // Zeroes the current station and leaves one local book holding a
    // placeholder station, which becomes current.
    void initPhonebooks();

    // Loads one file of the phone-book folder; the number of stations it
    // gave, 0 when none (missing, unreadable, not enciphered, no stations).
    int LoadPhonebook(QString file, QString address);
    // Appends the books of station CSV text: one per Folder value, one for
    // the stations without (all of them in the first file of an empty set).
    // The number of stations stored, 0 when none.
    int LoadPhonebookFromData(QByteArray data, QString file, QString address);

    // "encrypted," followed by the enciphered data (Base64).
    static QByteArray EncryptPhonebookData(QByteArray& data);
    // The plain text of a phone-book file; empty for anything that does not
    // start with "encrypted," or cannot be opened.
    static QByteArray DecryptPhonebookData(QByteArray& data);

    // Writes every book kept in the same file as book, each station with its
    // book's Folder. False when nothing was written (logged).
    bool WritePhonebook(int book);
    // Replaces the file atomically with the enciphered data; false on failure
    // (logged; the old file stays). The address is not used.
    bool WritePhonebookFile(QString file, QString address, QByteArray data);

    // "allpb": every "*.csv" file and the "Phonebooks" settings go, then a
    // full reload; another text: the first book of that address.
    void RemovePhonebook(QString address);
    // Book 1 is emptied, a later book leaves the set together with the other
    // books of its file, and its file is deleted; book 0 stays.
    void RemovePhonebook(int book);
    // Deletes one unlocked station (never the last of the local book).
    void RemovePhonebookEntry(int book, int index);

    // Station selection.
    void SetProfile(int book, int index);
    void SetStation(QString address, QString name);
    bool updateLastStation();
    void setDefaultStation();
    bool SingleStation() const;
    void updatePhoneBookFromLastAccess();
    void setStationLastUsed(PhoneBook* book, QString text, int index);

    // Stores a station at index (replace) or at the end (negative index) of
    // an existing book, writes the book and makes the station current.
    void AddStation(int book, StationProfile station, int index);
    // The SIP addresses to watch, least recently used first, the current
    // station last, at most presenceMax (0: no limit); marks each station's
    // presence. registeredServer is the server of the account the controller
    // is registered with (empty: none, and the list stays empty). The caller
    // passes an empty list.
    void getSubscriptionsList(QStringList* list, const QString& registeredServer);

    // Backup copies of the phone-book files scrambled with password; false
    // for an empty password or when a copy cannot be written.
    bool BackupPhoneBooks(QString folder, QString password);
    // Takes the backup copies of folder back into the phone-book folder. The
    // phone-book folder changes only when every copy opened with password;
    // false and nothing changed otherwise.
    bool RestorePhoneBooks(QString folder, QString password);

    // The books in order; the entry after the last book is always empty.
    std::array<std::unique_ptr<PhoneBook>, kMaxPhonebooks + 1> phonebooks;
    int phonebookCount = 0;
    // The current station as handed to the controller, and its place.
    StationProfile currentProfile{};
    int currentBook = -1;
    int currentIndex = 0;
    // The phone-book folder: the data folder and "Phonebooks/".
    QString phonebookDir;
    // The configured default SIP server and user.
    QString sipServer;
    QString sipUser;
    // Presence of stations is shown, for at most presenceMax stations.
    bool presenceOn = false;
    int presenceMax = 5;

signals:
    void InitStationList();
    void InitPhoneBookList(bool forceStationreload);
    void EditPhonebookEntry(int pb, int i);
    void UpdateLastUsed(QString& time);
    void NewGuestName(QString name);
    void NewProfile(StationProfile* profile, int presence);
    void AskToCall(QString name, QString question);
    void GetPhonebookCredentials(QString& url, QString* user, QString* pw);
    void PhonebookFromInternetOk();

public slots:
    // The station editor's result: AddStation(book, np, index).
    void AddLocalStation(StationProfile np, int book, int index);
    void NewSelection(int booknr, int index);
    void LoadAllPhonebooks();
    void SwitchToOstrelApp(bool);
    void setSipServer(QString srv, QString user);
    void setPresence(bool on, int max);
    int selectProfilebyName(QString name, int currentphonebook = -1, bool saveit = false);
    // Handles a station link. "vexaatlas": selects the station it names and
    // returns its connect request. "vexa": builds a SIP station on a server
    // of the "known" book, stores it in "Web links" (replacing the station
    // of that name) and selects it; returns the connect request only when
    // the station was already there unchanged, else emits AskToCall and
    // returns false. Refused links store nothing and return false.
    bool AddStationFromURI(QString uri);

private:
    // Puts a book at the end of the set; false (book dropped) when full.
    bool appendBook(std::unique_ptr<PhoneBook> book);
    // Drops book index, moving the later books down.
    void dropBook(int index);
    void deleteAllBooks();
    // The provisioned phone book and the icon archives are fetched by the
    // transfer layer; nothing is fetched yet.
    void fetchProvisionedPhonebook(const QString& address);
    void loadBookIcons(const QString& file);
};

Q_DECLARE_METATYPE(StationProfile)
