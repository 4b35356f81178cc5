// The second half of web downloads: finished replies, redirects, TLS errors,
// storing a downloaded book and its icon archive, and the small slots that
// keep the books up to date (provisioned addresses, last use, selection by
// name, remote configuration).
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QSettings>
#include <QSslSocket>
#include <QUrl>

#include <cstdio>

#include "LastUsedTime.h"
#include "Options.h"
#include "PhonebookFiles.h"
#include "PhonebookKeys.h"
#include "PhonebookMessage.h"
#include "SettingsKeys.h"
#include "StationCsvReader.h"
#include "ZipReader.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {

// Following more redirects than this in a row is an error.
constexpr int kMaxRedirects = 10;
// Each status from 300 to 399 takes the redirect path in replyFinished. A reply without an HTTP
// status reads as 0 and does not.
constexpr int kFirstRedirectStatus = 300;
constexpr int kLastRedirectStatus = 399;
constexpr int kPhonebookCodecSet = 0;
constexpr int kFirstWaitMs = 5000;
constexpr int kMsPerSecond = 1000;
const char kCsvSuffix[] = ".csv";
const char kTxtSuffix[] = ".txt";
const char kIconsSuffix[] = "-icons.zip";
const char kWebPrefix[] = "http";
const char kRebuildQuery[] = "all=1";
const char kFilenameParameter[] = "filename";
const char kSchemeSeparator[] = "://";
const char kProvisionedKey[] = "pb_url";
const char kFixedProvisionedKey[] = "pb_fixed_url";

QString downloadErrorTitle() { return QObject::tr("Download error"); }

void showDownloadError(const QString& text) {
    ShowPhonebookMessage(QMessageBox::Critical, downloadErrorTitle(), text);
}

// The match is case-sensitive and looks at the very end, so "club.CSV" or an address with a query
// after ".csv" does not count as a book name.
bool endsAsBook(const QString& name) {
    return name.endsWith(QLatin1String(kCsvSuffix)) || name.endsWith(QLatin1String(kTxtSuffix));
}

// A name a downloaded book may be stored under: a bare file name, not
// hidden, without control characters.
bool isStorableName(const QString& name) {
    // The leading-dot test also turns away "..", and the backslash is refused because it separates
    // directories on Windows.
    if (!IsPlainFileName(name) || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('\\'))) return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

// The file name of a downloaded book: the address's last part when it ends
// in ".csv" or ".txt", else the last fitting filename of the
// Content-Disposition header; empty when neither gives one.
QString bookFileName(const QString& address, const QByteArray& disposition) {
    // An address ending in "/books/club.csv" gives "club.csv". Without any slash lastIndexOf
    // returns -1 and the whole text is taken.
    if (endsAsBook(address)) return address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
    QString name;
    // For attachment; filename="club.csv" the first part has no "=" and is skipped, while the
    // second, with quotes and outer blanks removed, splits into filename and club.csv. A name that
    // itself holds "=" makes three pieces and is passed over, and so is the "filename*" form,
    // whose key differs.
    for (QString part : QString::fromUtf8(disposition).split(QLatin1Char(';'))) {
        part.remove(QLatin1Char('"'));
        const QStringList pieces = part.simplified().split(QLatin1Char('='));
        if (pieces.size() == 2 && pieces[0].compare(QLatin1String(kFilenameParameter), Qt::CaseInsensitive) == 0 &&
            endsAsBook(pieces[1]))
            name = pieces[1];
    }
    return name;
}

// Runs the list parser just for its count. Empty data and a negative count both come back as 0, so
// callers need a single test.
int stationsIn(const QByteArray& data) {
    if (data.isEmpty()) return 0;
    int n = 0;
    ParseStationList(data.constData(), static_cast<int>(data.size()), &n, kPhonebookCodecSet, 0);
    return n > 0 ? n : 0;
}

// A book address can carry a login, so it goes through storeCredential instead of a plain
// setValue.
void storeBookAddress(const QString& file, const QString& address) {
    if (inisettings) Options::storeCredential(*inisettings, PhonebookKeys::BookAddressKey(file), address);
}

}  // namespace

// Turns "club.csv" into "club-icons.zip". It serves both the address the archive is fetched from
// and the name it is stored under, so the two stay in step.
QString phonebookIO::csv2icons(const QString& s) {
    QString icons = s;
    return icons.replace(QLatin1String(kCsvSuffix), QLatin1String(kIconsSuffix));
}

void phonebookIO::sslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
    Q_UNUSED(reply);
    // Certificates are always verified: the errors are gathered for the
    // message, and the handshake fails.
    sslErrorText.clear();
    // One error per line, because replyFinished splits this text at the newlines to drop repeated
    // ones.
    for (const QSslError& error : errors) sslErrorText += error.errorString() + QLatin1Char('\n');
}

// Ends a web request of any kind. The checks run in a fixed order: size, network error, redirect,
// then content by kind. Each path takes what it needs from reply, calls forgetReply, and after
// that works from its own copies, so messages and signals that follow do not depend on the reply
// object. Keep that order when adding a path.
void phonebookIO::replyFinished(QNetworkReply* reply) {
    const auto found = pendingReplies.constFind(reply);
    if (found == pendingReplies.constEnd()) return;  // not one of ours
    // A copy, not a reference: it is used after forgetReply and is passed on, with a raised
    // redirect count, to the next request.
    PendingReply pending = found.value();
    // An icon or rooms reply ends a wait that no book download holds; it
    // never turns a loaded book (0) into a failure.
    const auto sideReplyEnded = [this] {
        // A state of 1 with no book reply running becomes -1, which ends the wait requestRooms
        // began; 0 and negative states stay as they are.
        if (!bookReply && downloadState > 0) downloadState = -1;
    };

    // Tested before reply->error(), since the cancelled case further down would report a silent
    // server instead of the size.
    if (pending.tooLarge) {
        const bool book = pending.kind == ReplyKind::Book;
        forgetReply(reply);
        showTooLarge(pending.address);
        if (book) bookReplyEnded(pending, -1);
        else sideReplyEnded();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // No message for icons: the archive's address is derived from the book's, and a server may
        // well have no such file.
        if (pending.kind == ReplyKind::Icons) {
            forgetReply(reply);
            sideReplyEnded();
            return;
        }
        // The error text quotes the address: never with its password.
        QString message = reply->errorString();
        // The error text may spell the address decoded or percent-encoded, so both spellings are
        // replaced by the same one without its password. For a password with a blank in it, the
        // two differ as "a b" and "a%20b".
        for (const QUrl::FormattingOptions form : {QUrl::FormattingOptions(QUrl::PrettyDecoded),
                                                   QUrl::FormattingOptions(QUrl::FullyEncoded)})
            message.replace(reply->url().toString(form), reply->url().toString(form | QUrl::RemovePassword));
        if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
            // Each certificate error once: the error text may name some.
            QStringList further;
            for (const QString& line : sslErrorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!message.contains(line) && !further.contains(line)) further << line;
            if (!further.isEmpty()) message += QLatin1Char('\n') + further.join(QLatin1Char('\n'));
            message += QStringLiteral("\nCheck SSL libs") + QStringLiteral("\nSupport SSL:  ") +
                       (QSslSocket::supportsSsl() ? QStringLiteral("true") : QStringLiteral("false")) +
                       QStringLiteral("\nLib Version: ") + QSslSocket::sslLibraryVersionString() +
                       QStringLiteral("\nLib Build Version: ") + QSslSocket::sslLibraryBuildVersionString();
        }
        // Has to follow the password removal: this also changes "host" inside a quoted address,
        // which would then no longer match the reply's URL.
        message.replace(QStringLiteral("Host"), tr("Phonebook URL"), Qt::CaseInsensitive);
        // Both codes are reported as a server gone silent and replace the text built so far. The
        // division gives whole seconds, so 30500 ms would read as 30.
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
            message = tr("%1 sent nothing for %2 seconds.")
                          .arg(AddressWithoutPassword(pending.address))
                          .arg(kStalledReplyMs / kMsPerSecond);
        const bool book = pending.kind == ReplyKind::Book;
        forgetReply(reply);
        showDownloadError(message);
        if (book) bookReplyEnded(pending, -1);
        else sideReplyEnded();
        return;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= kFirstRedirectStatus && status <= kLastRedirectStatus) {
        // The target may be relative: "/new/club.csv" is resolved against the address that
        // answered, so the scheme check below sees a complete address.
        const QUrl target =
            reply->url().resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        const bool web = target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https");
        // A count that has reached 10 refuses the next hop, which ends redirect loops. Targets
        // with other schemes, such as file or ftp, are refused whatever the count.
        if (!web || !target.isValid() || pending.redirects >= kMaxRedirects) {
            const bool book = pending.kind == ReplyKind::Book;
            forgetReply(reply);
            if (pending.kind != ReplyKind::Icons)
                showDownloadError(web ? tr("Too many redirects") : tr("Redirect to an address that is no web address"));
            if (book) bookReplyEnded(pending, -1);
            else sideReplyEnded();
            return;
        }
        ++pending.redirects;
        // Noted before forgetReply, while the members can still be compared with reply. The member
        // that matched is then pointed at the follow-up request; without that, sideReplyEnded
        // could miss a book download that is still under way.
        const bool wasBook = bookReply == reply;
        const bool wasIcons = iconsReply == reply;
        const bool wasRooms = roomsReply == reply;
        forgetReply(reply);
        QNetworkReply* next = startWebRequest(target.toString(QUrl::FullyEncoded), pending);
        if (wasBook) {
            bookReply = next;
            // Just a book moves downloadAddress along with the redirect. A rooms list goes back to
            // pending.origin, the address first asked for, when it is stored.
            downloadAddress = target.toString(QUrl::FullyEncoded);
        }
        if (wasIcons) iconsReply = next;
        if (wasRooms) roomsReply = next;
        return;
    }

    const QByteArray data = reply->readAll();
    switch (pending.kind) {
    case ReplyKind::Icons:
        forgetReply(reply);
        WriteIconsFile(pending.file, data);
        sideReplyEnded();
        return;
    case ReplyKind::Rooms:
        forgetReply(reply);
        // Another download may have changed this shared member since the request, so it is set
        // again from the request's own record.
        downloadAddress = pending.origin;
        writephonebookfromjson(data, pending.file, pending.all);
        sideReplyEnded();
        return;
    case ReplyKind::Book:
        break;
    }
    // The header has to be read before the next line gives the reply up; the name is checked
    // afterwards together with the data.
    const QString name = bookFileName(pending.address, reply->rawHeader("Content-Disposition"));
    forgetReply(reply);
    if (name.isEmpty() || data.isEmpty() || !isStorableName(name)) {
        showDownloadError(tr("Incorrect Phonebook type"));
    } else {
        // writephonebookfromurl takes the address from this member and not from a parameter, so it
        // must be set before the call.
        downloadAddress = pending.address;
        writephonebookfromurl(data, name);
    }
    bookReplyEnded(pending, 0);
}

void phonebookIO::showTooLarge(const QString& address) {
    showDownloadError(tr("%1 is larger than %2 MiB and was not loaded.")
                          .arg(AddressWithoutPassword(address))
                          .arg(kMaxDownloadBytes / kBytesPerMiB));
}

// Decides where a downloaded book may go: -1 means a new book, a value above 1 is the loaded book
// it replaces, and kRefusedTarget means the user has been told why not. Books 0 and 1 are the
// local book and the web links and are refused as targets.
int phonebookIO::downloadTarget(const QString& file, const QString& address) {
    int idx = -1;
    for (int b = 0; b < phonebookCount; ++b)
        if (phonebooks[b]->fileName == file) idx = b;
    // The file name is compared as well as the index, so the local book's file stays protected
    // even if that book is not in the list.
    if (idx == 0 || file == QLatin1String(kLocalBookFile)) {
        ShowPhonebookMessage(QMessageBox::Critical, tr("Filename error"),
                             tr("Can not overwrite local phonebook.\nPlease rename it on your webserver."));
        return kRefusedTarget;
    }
    // The user's own books: "Web links" holds the stations of links, and a
    // book loaded from another address is another server's (or the user's).
    // The same address with another password (a changed login) is the same book.
    const bool otherSource =
        idx > 1 && AddressWithoutPassword(phonebooks[idx]->address) != AddressWithoutPassword(address);
    // Say book 3 is "club.csv": the same address with a new password returns 3, while a "club.csv"
    // from a different server is refused. The idx > 1 test above also keeps -1 from being used as
    // an index.
    if (idx == 1 || file == QLatin1String(kWebLinksFile) || otherSource) {
        ShowPhonebookMessage(QMessageBox::Critical, tr("Filename error"),
                             tr("Can not overwrite the phonebook \"%1\": it was not loaded from this address.\n"
                                "Please rename it on your webserver.")
                                 .arg(file));
        return kRefusedTarget;
    }
    return idx;
}

// Stores a downloaded book under file, in memory first and then on disk. Name, target and station
// count are all checked before anything is changed, so a refused download leaves the loaded books
// alone. The address is copied at the start because downloadAddress is shared, and receivers of
// the signals below could start another download.
void phonebookIO::writephonebookfromurl(QByteArray data, QString file) {
    const QString address = downloadAddress;
    if (!isStorableName(file)) {
        showDownloadError(tr("Incorrect Phonebook type"));
        return;
    }
    const int idx = downloadTarget(file, address);
    if (idx == kRefusedTarget) return;
    if (stationsIn(data) == 0) {
        // Nothing is stored, and a book loaded before stays.
        showNoStations(file, data);
    } else if (idx < 0) {
        // A return of 0 means the book was not taken. The file is written after this test, so a
        // book that did not fit leaves no file or stored address behind.
        if (LoadPhonebookFromData(data, file, address) != 0) {
            WritePhonebookFile(file, address, data);
            emit InitPhoneBookList(false);
            storeBookAddress(file, address);
            emit PhonebookFromInternetOk();
        } else {
            showDownloadError(tr("%1 was not loaded: the program holds %2 phone books at most.")
                                  .arg(file)
                                  .arg(kMaxPhonebooks));
        }
    } else {
        // The old books go only when the new text has stations to replace
        // them with.
        RemovePhonebook(idx);
        if (LoadPhonebookFromData(data, file, address) != 0) {
            WritePhonebookFile(file, address, data);
            emit PhonebookFromInternetOk();
        }
        updateLastStation();
        emit InitPhoneBookList(true);
        storeBookAddress(file, address);
    }
    // This counts the lines of the raw text, not the stations that were loaded. A text with
    // exactly kMaxStations lines brings no message.
    const int lines = StationLinesIn(data);
    if (lines > PhoneBook::kMaxStations)
        showDownloadError(tr("%1 holds %2 stations; a phone book takes the first %3, the others were left out.")
                              .arg(file)
                              .arg(lines)
                              .arg(PhoneBook::kMaxStations));
    UploadIconsFile(address, file);
}

void phonebookIO::showNoStations(const QString& file, const QByteArray& data) {
    QString why;
    switch (WhyNoStations(data)) {
    case StationListProblem::Empty: why = tr("%1 is empty."); break;
    case StationListProblem::NotText:
        why = tr("%1 is not a station list: it is no UTF-8 text (binary, or UTF-16).");
        break;
    case StationListProblem::NoHeader:
        why = tr("%1 is not a station list: its first line names no station columns.");
        break;
    case StationListProblem::NoStations: why = tr("%1 holds no stations."); break;
    }
    // The name is filled in here once for all cases, so each text above needs its %1.
    showDownloadError(why.arg(file));
}

// Despite its name this fetches: it requests the archive that belongs to a book, and the reply
// comes back through replyFinished to WriteIconsFile. The prefix test lets both http and https
// pass. An empty file name is replaced by the last part of the address.
void phonebookIO::UploadIconsFile(const QString& address, const QString& file) {
    if (!address.startsWith(QLatin1String(kWebPrefix))) return;  // only web servers keep icon archives
    const QString book = file.isEmpty() ? QUrl(address, QUrl::TolerantMode).fileName() : file;
    if (!isStorableName(book)) return;
    QString user;
    QString password;
    QString asked = address;
    // The receivers fill user and password through pointers to locals, so they must be connected
    // directly; a queued call would run after these are gone. With no receiver both stay empty.
    emit GetPhonebookCredentials(asked, &user, &password);
    PendingReply pending;
    pending.kind = ReplyKind::Icons;
    pending.file = book;
    pending.origin = address;
    pending.user = user;
    pending.password = password;
    iconsReply = startWebRequest(csv2icons(address), pending);
}

// Puts a downloaded icon archive beside its book and refreshes what is shown. A failed write is
// logged and the refresh still runs, so the display follows whatever LoadIcons finds. An archive
// that would unpack too large ends the method earlier, with no refresh.
void phonebookIO::WriteIconsFile(QString name, QByteArray data) {
    if (phonebookDir.isEmpty() || !isStorableName(name)) return;
    const QString target = phonebookDir + csv2icons(name);
    // Staged beside the books, looked into, then put in place at once.
    QTemporaryFile staged(phonebookDir + QStringLiteral(".icons-XXXXXX"));
    // Each step runs only if the one before succeeded. The flush is needed because ZipReader opens
    // the file by its name and would miss data still in the buffer.
    bool written = staged.open() && staged.write(data) == data.size() && staged.flush();
    if (written) {
        ZipReader archive;
        if (archive.open(staged.fileName()) && UnpackedArchiveBytes(archive) > kMaxUnpackedIconBytes) {
            showDownloadError(tr("The icon archive of %1 unpacks to more than %2 MiB and was not stored.")
                                  .arg(name)
                                  .arg(kMaxUnpackedIconBytes / kBytesPerMiB));
            // The staged file still has auto-remove set, so leaving here deletes it and an archive
            // stored earlier stays in place.
            return;
        }
        staged.close();
        // Both names lie in phonebookDir, so this is a rename inside one directory and not a copy:
        // no half-written archive appears under the final name.
        written = std::rename(QFile::encodeName(staged.fileName()).constData(),
                              QFile::encodeName(target).constData()) == 0;
        // After the rename the staged name is gone and there is nothing left to clean up. If the
        // rename failed, auto-remove stays on and deletes the leftover.
        if (written) staged.setAutoRemove(false);
    }
    if (!written) qWarning("phone books: the icon archive of %s could not be written", qPrintable(name));
    LoadIcons(name);
    emit InitStationList();
    int presence = kPresenceNone;
    // Either index may point at no station; the presence then stays kPresenceNone instead of being
    // read from outside the array.
    if (currentBook >= 0 && currentBook < phonebookCount && currentIndex >= 0 &&
        currentIndex < PhoneBook::kMaxStations)
        presence = phonebooks[currentBook]->presenceValue[currentIndex];
    emit NewProfile(&currentProfile, presence);
}

// Asks a server for a list of rooms and waits for the answer. The reply is JSON but is kept as a
// book, so the file name is formed from the address: "list.json" is cut at its first dot and
// becomes "list.csv". An address without a file name is ignored.
void phonebookIO::requestRooms(QString address, bool all) {
    QString file = QUrl(address, QUrl::TolerantMode).fileName();
    file = file.section(QLatin1Char('.'), 0, 0);
    if (file.isEmpty()) return;
    file += QLatin1String(kCsvSuffix);
    QString url = address;
    // "list.php" becomes "list.php?all=1", and "list.php?site=2" becomes "list.php?site=2&all=1".
    if (all)
        url += (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QLatin1String(kRebuildQuery);
    QString user;
    QString password;
    QString asked = address;
    emit GetPhonebookCredentials(asked, &user, &password);
    PendingReply pending;
    pending.kind = ReplyKind::Rooms;
    pending.file = file;
    // Read from the finished address and not from the parameter, so an address that already ends
    // in "all=1" counts as a request for all too.
    pending.all = url.endsWith(QLatin1String(kRebuildQuery));
    pending.origin = address;
    pending.user = user;
    pending.password = password;
    downloadAddress = address;
    // Set before the request starts, so that a reply ending at once finds a wait to end.
    downloadState = 1;
    roomsReply = startWebRequest(url, pending);
    waitForResponse(kFirstWaitMs);
}

void phonebookIO::updateLastUsed() {
    if (currentBook < 0 || currentBook >= phonebookCount) return;
    QString now = FormatLastUsed(QDateTime::currentDateTime());
    PhoneBook* book = phonebooks[currentBook].get();
    setStationLastUsed(book, now, currentIndex);
    const QString name = book->profileNameKey(currentIndex);
    // The time is filed under the station's name key, not its position, so it does not depend on
    // the order of the book. The stored text is the one the book holds after setStationLastUsed.
    if (inisettings && !name.isEmpty() && currentIndex >= 0 && currentIndex < PhoneBook::kMaxStations)
        inisettings->setValue(QString::fromLatin1(PhonebookKeys::kLastUsedGroup) + QLatin1Char('/') + name,
                              book->lastUsedText[currentIndex]);
    emit UpdateLastUsed(now);
}

// Books are searched in list order and the first match wins, so a station in the local book,
// number 0, goes before one of the same name in a downloaded book. An unknown name leaves the
// selection as it is.
void phonebookIO::NewSelection(QString name) {
    for (int b = 0; b < phonebookCount && phonebooks[b]; ++b) {
        const int i = phonebooks[b]->FindProfile(name);
        if (i >= 0) {
            NewSelection(b, i);
            return;
        }
    }
}

void phonebookIO::updateWithJSON(QJsonObject json) {
    for (const char* key : {kProvisionedKey, kFixedProvisionedKey}) {
        // A key that is absent is skipped, while one that is present but no string yields an empty
        // address.
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isUndefined()) AddPhonebookFrom(value.toString());
    }
}

// Loads the provisioned books again, the fixed one first. The fixed book is fetched if no loaded
// book has exactly its address, or on each call if its auto-load setting is on; the other depends
// on its own auto-load setting alone.
void phonebookIO::reloadDefaultUrl() {
    if (!inisettings) return;
    const QString fixed = Options::decrypt(inisettings->value(SettingsKeys::kFixedPhonebookURL).toString());
    if (!fixed.isEmpty()) {
        bool loaded = false;
        for (int b = 0; b < phonebookCount; ++b)
            if (phonebooks[b]->address == fixed) loaded = true;
        if (!loaded || inisettings->value(SettingsKeys::kFixedPhonebookAutoLoad, false).toBool())
            AddPhonebookFrom(fixed);
    }
    if (inisettings->value(SettingsKeys::kPhonebookAutoLoad, false).toBool()) {
        QString url = inisettings->value(SettingsKeys::kPhonebookURL).toString();
        // The setting may hold an address in plain form, recognised by "://". That one is stored
        // again through storeCredential and used as it stands; a value without the separator is
        // decrypted first.
        if (url.contains(QLatin1String(kSchemeSeparator)) || url.isEmpty())
            Options::storeCredential(*inisettings, SettingsKeys::kPhonebookURL, url);
        else
            url = Options::decrypt(url);
        if (!url.isEmpty()) AddPhonebookFrom(url);
    }
}

void phonebookIO::unHideProfile(PhoneBook* book, int index) {
    if (!book || index < 0 || index > book->count || !book->stations[index]) return;
    StationProfile& station = *book->stations[index];
    // Just the value 1 is cleared, other values of hidden are kept, and a station without a
    // hostcode stays hidden.
    if (station.hostcode[0] != '\0' && station.hidden == 1) station.hidden = 0;
}

void phonebookIO::reloadCurrentStation() {}

void phonebookIO::SetCallHistory(initlive* record) { Q_UNUSED(record); }

void phonebookIO::UpdatePhonebookFromApi(const QString& address, QString data) {
    Q_UNUSED(address);
    Q_UNUSED(data);
}
