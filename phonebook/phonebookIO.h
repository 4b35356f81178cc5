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
// Downloads: web addresses through the set's network manager, answered in
// replyFinished while waitForResponse keeps the window alive; FTP, FTPES and
// SFTP through transfer tasks of the networking kit, waited for the same
// way; local files directly. A load started with StartPhonebookLoad waits
// for nothing: each address is fetched once the one before has ended, while
// the event loop turns. Each pending web reply keeps its own address, kind
// and target file, so overlapping downloads do not mix; a reply that moves
// no byte for kStalledReplyMs fails.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

#include "PhoneBook.h"
#include "StationProfile.h"

struct initlive;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class TransferTask;
struct TransferRequest;

class phonebookIO : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPhonebooks = 100;
    // A book, icon archive or room list larger than this is refused, and so
    // is an icon archive whose pictures add up to more than the second.
    static constexpr qint64 kBytesPerMiB = 1024 * 1024;
    static constexpr qint64 kMaxDownloadBytes = 4 * kBytesPerMiB;
    static constexpr qint64 kMaxUnpackedIconBytes = 8 * kBytesPerMiB;
    // A web reply that moves no byte for this long fails (as an FTP or SFTP
    // transfer does).
    static constexpr int kStalledReplyMs = 15000;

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
    // Takes the backup copies of folder back into the phone-book folder;
    // with an empty password the copies are taken as they are (older
    // unscrambled backups). The phone-book folder changes only when every
    // copy opened (to text); false and nothing changed otherwise.
    bool RestorePhoneBooks(QString folder, QString password);

    // Downloads. Fetches every ";"-separated address in order (web, "sftp:",
    // "ftp:", "ftps:", "ftpes:", else a local path); false when the last one
    // fetched was loaded, true when it failed, is still pending or there was
    // none.
    bool AddPhonebookFrom(QString addresses);
    // Fetches the addresses as AddPhonebookFrom does but without waiting:
    // a web download or a transfer runs on while the event loop turns, with
    // a progress bar over the main window, and the next address is fetched
    // once it has ended. PhonebookLoadEnded tells the end, once. False (and
    // nothing fetched) while such a load runs.
    bool StartPhonebookLoad(QString addresses);
    // Waits for a pending web download with a progress bar; true when the
    // first wait of ms ran out while it was still pending.
    bool waitForResponse(int ms);
    // Re-reads a book from its file; the number of stations, 0 when nothing
    // changed.
    int ReloadPhonebook(int book);
    // Replaces a book by the stations of data; the number of stations, 0
    // (book unchanged) when data holds none.
    int UpdatePhonebook(QByteArray data, int book);
    // Registers the images of the book file's icon archive.
    void LoadIcons(const QString& file);
    // Stores downloaded station CSV text as the book file `file`.
    void writephonebookfromurl(QByteArray data, QString file);
    // Fetches the icon archive of the book at address (stored for file).
    void UploadIconsFile(const QString& address, const QString& file = QString());
    // Stores an icon archive for the book file name and loads its icons.
    void WriteIconsFile(QString name, QByteArray data);
    // s with every ".csv" replaced by "-icons.zip".
    static QString csv2icons(const QString& s);
    // Turns a room-list document into the book `file` (rebuilt with all).
    void writephonebookfromjson(QByteArray json, QString file, bool all);
    // Asks the room service at address for its room list ("all=1" added
    // for a rebuild); the answer goes to writephonebookfromjson.
    void requestRooms(QString address, bool all);
    void unHideProfile(PhoneBook* book, int index);
    // Changes nothing (see reloadCurrentStation).
    void UpdatePhonebookFromApi(const QString& address, QString data);
    // Web replies still pending (phone books, icon archives, rooms).
    int pendingReplyCount() const { return static_cast<int>(pendingReplies.size()); }

    // 1 pending, 0 loaded, -1 failed or nothing fetched.
    int downloadState = -1;
    QString downloadAddress;
    QNetworkReply* bookReply = nullptr;
    QNetworkReply* iconsReply = nullptr;
    QNetworkReply* roomsReply = nullptr;
    QString sslErrorText;
    QElapsedTimer downloadTimer;
    // Made on first use, with the program's proxy.
    QNetworkAccessManager* manager = nullptr;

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
    // The end of a StartPhonebookLoad: failed as AddPhonebookFrom would
    // have returned.
    void PhonebookLoadEnded(bool failed);

public slots:
    // The station editor's result: AddStation(book, np, index).
    void AddLocalStation(StationProfile np, int book, int index);
    void NewSelection(int booknr, int index);
    void LoadAllPhonebooks();
    void SwitchToOstrelApp(bool);
    void setSipServer(QString srv, QString user);
    void setPresence(bool on, int max);
    int selectProfilebyName(QString name, int currentphonebook = -1, bool saveit = false);
    void replyFinished(QNetworkReply* reply);
    void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void updateLastUsed();
    void NewSelection(QString name);
    void updateWithJSON(QJsonObject json);
    void reloadDefaultUrl();
    // Hooks of the room and call-history services, which this program does
    // not use: they change nothing.
    static void reloadCurrentStation();
    void SetCallHistory(initlive* record);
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
    void fetchProvisionedPhonebook(const QString& address);
    // The book a download from address may be stored into as file: the
    // index of the loaded book of that file (it came from the same
    // address), -1 when none is loaded, or kRefusedTarget (said why) for the
    // local book, "Web links" and a book loaded from another address.
    static constexpr int kRefusedTarget = -2;
    int downloadTarget(const QString& file, const QString& address);
    void loadBookIcons(const QString& file);

    // What a pending web reply is for.
    enum class ReplyKind { Book, Icons, Rooms };
    struct PendingReply {
        ReplyKind kind = ReplyKind::Book;
        // The address asked for (the redirect target after a redirect).
        QString address;
        // Icons: the book file they belong to. Rooms: the book file.
        QString file;
        // Rooms: rebuild the book.
        bool all = false;
        // The first address: credentials go only to its scheme, host and
        // port, and only over https.
        QString origin;
        QString user;
        QString password;
        int redirects = 0;
        // Passed kMaxDownloadBytes: aborted.
        bool tooLarge = false;
        // Book: an address of the running StartPhonebookLoad.
        bool partOfLoad = false;
    };
    QHash<QNetworkReply*, PendingReply> pendingReplies;

    QNetworkAccessManager* networkManager();
    // Sends a GET for url, remembered as pending.
    QNetworkReply* startWebRequest(const QString& url, PendingReply pending);
    void forgetReply(QNetworkReply* reply);
    // Aborts a reply that passed kMaxDownloadBytes (its end says so).
    void refuseOversizedReply(QNetworkReply* reply);
    // "Download error": address was larger than kMaxDownloadBytes.
    void showTooLarge(const QString& address);
    // "Download error": why the book file gives no station.
    void showNoStations(const QString& file, const QByteArray& data);
    // Sends the request for the book at address (credentials asked for).
    QNetworkReply* startBookRequest(const QString& address, bool partOfLoad);
    // A book reply has ended with state (0 loaded, -1 failed).
    void bookReplyEnded(const PendingReply& pending, int state);
    void fetchWeb(const QString& address);
    // The request of an FTP, FTPES or SFTP address and the book file it
    // names; false (said why) for an address that names none.
    bool transferRequest(const QString& address, bool sftp, TransferRequest* request, QString* name);
    // Stores what an ended transfer brought; 0 loaded, -1 failed (said why).
    int transferEnded(TransferTask& task, const QString& address, const QString& name);
    int fetchByTransfer(const QString& address, bool sftp);
    int fetchLocalFile(const QString& path);
    void showOpenError(const QString& message);

    // The running StartPhonebookLoad: the addresses still to fetch, the
    // state of the last one fetched and the progress bar of the one being
    // fetched (its transfer task, if any, is the set's child until it ends).
    void fetchNextLoadPart();
    void loadPartEnded(int state);
    bool loadRunning = false;
    QStringList loadParts;
    int loadState = -1;
    QPointer<QProgressBar> loadBar;  // the main window's child
};

Q_DECLARE_METATYPE(StationProfile)
