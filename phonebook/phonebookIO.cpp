// The phone-book set: construction, loading, the file wrapper, writing and
// removing.
#include "phonebookIO.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstring>
#include <vector>

#include "AesCloak.h"
#include "DefaultStations.h"
#include "Options.h"
#include "PhonebookFiles.h"
#include "PhonebookKeys.h"
#include "StationCsvColumns.h"
#include "StationCsvReader.h"
#include "StationCsvWriter.h"
#include "StationText.h"
#include "inipath.h"
#include "inisettings.h"

namespace {

// The codec set of the station lists: the controller's CodecPack(), the
// default catalogue (kept here so the phone books need not link the
// controller).
constexpr int kPhonebookCodecSet = 0;
// From the third book on, stations are locked unless their file says not.
constexpr int kUnlockedBooks = 2;
// An address in clear (not yet enciphered) holds this.
const char kPlainAddressMark[] = ":/";
// The text of RemovePhonebook that removes every phone book.
const char kRemoveAllBooks[] = "allpb";
const char kBookFilePattern[] = "*.csv";

// The user's own files: the local book and the links book.
bool isOwnFile(const QString& file) {
    return file == QLatin1String(kLocalBookFile) || file == QLatin1String(kWebLinksFile);
}

// The name a new book of the file shows. The links book is "Web links"
// whatever its file says; no book of another file takes the name of one of
// the user's own books (a server's Folder "Web links" would pass for the
// user's links): it is shown with its file's name after it.
QString bookDisplayName(const QString& file, const QString& folder) {
    if (file == QLatin1String(kWebLinksFile)) return QString::fromLatin1(kWebLinksName);
    const QString shown = PhoneBook::shownName(file, folder);
    if (file == QLatin1String(kLocalBookFile)) return shown;
    for (const QString& own :
         {PhoneBook::shownName(QLatin1String(kLocalBookFile), QString()), QString::fromLatin1(kWebLinksName)})
        if (shown.trimmed().compare(own, Qt::CaseInsensitive) == 0) return QStringLiteral("%1 (%2)").arg(shown, file);
    return shown;
}

}  // namespace

phonebookIO::phonebookIO(QObject* parent) : QObject(parent) {
    qRegisterMetaType<StationProfile>();
    if (inipath.isEmpty()) {
        // Without a data folder nothing is read or written (never the
        // working folder).
        qWarning("phone books: no data folder; phone books are neither read nor written");
    } else {
        phonebookDir = inipath + QLatin1String(kPhonebookFolderName);
        if (!QDir().mkpath(phonebookDir)) qWarning("phone books: cannot create %s", qPrintable(phonebookDir));
    }
    initPhonebooks();
}

phonebookIO::~phonebookIO() { deleteAllBooks(); }

void phonebookIO::deleteAllBooks() {
    for (auto& book : phonebooks) book.reset();
    phonebookCount = 0;
}

bool phonebookIO::appendBook(std::unique_ptr<PhoneBook> book) {
    if (phonebookCount >= kMaxPhonebooks) return false;
    phonebooks[phonebookCount++] = std::move(book);
    phonebooks[phonebookCount].reset();
    return true;
}

void phonebookIO::dropBook(int index) {
    if (index < 0 || index >= phonebookCount) return;
    for (int i = index; i + 1 < phonebookCount; ++i) phonebooks[i] = std::move(phonebooks[i + 1]);
    --phonebookCount;
    phonebooks[phonebookCount].reset();
}

void phonebookIO::initPhonebooks() {
    std::memset(&currentProfile, 0, sizeof currentProfile);
    deleteAllBooks();
    auto local = std::make_unique<PhoneBook>(kLocalBookFile, kLocalBookFile, QString());
    StationProfile placeholder = PlaceholderStation();
    local->AddProfile(&placeholder);
    appendBook(std::move(local));
    SetProfile(0, 0);
}

void phonebookIO::LoadAllPhonebooks() {
    std::memset(&currentProfile, 0, sizeof currentProfile);
    deleteAllBooks();

    if (LoadPhonebook(kLocalBookFile, kLocalBookFile) == 0) {
        deleteAllBooks();
        auto local = std::make_unique<PhoneBook>(kLocalBookFile, kLocalBookFile, QString());
        // The echo test is offered only where its service is provisioned.
        if (!EchoTestEndpoint().isEmpty()) {
            StationProfile echo = EchoTestStation();
            local->AddProfile(&echo);
        }
        appendBook(std::move(local));
    }
    if (LoadPhonebook(kWebLinksFile, kWebLinksFile) == 0)
        appendBook(std::make_unique<PhoneBook>(kWebLinksFile, kWebLinksFile, kWebLinksName));

    // Only the provisioned book is carried from one start to the next; the
    // files of the others stay in the folder.
    const QString provisioned = QString::fromUtf8(BuiltinValue(SettingsKeys::kBuiltinPhonebookURL));
    if (inisettings) {
        inisettings->beginGroup(PhonebookKeys::kPhonebooksGroup);
        const QStringList files = inisettings->childKeys();
        inisettings->endGroup();
        for (const QString& file : files) {
            const QString key = PhonebookKeys::BookAddressKey(file);
            QString address = inisettings->value(key).toString();
            if (!address.isEmpty() && !address.contains(QLatin1String(kPlainAddressMark)))
                address = Options::decrypt(address);
            else
                Options::storeCredential(*inisettings, key, address);

            if (address.contains(QLatin1String(kLocalBookFile), Qt::CaseInsensitive) || provisioned.isEmpty() ||
                address != provisioned || LoadPhonebook(file, address) == 0)
                inisettings->remove(key);
        }
    }
    fetchProvisionedPhonebook(provisioned);

    updateLastStation();
    if (currentBook < 0 && phonebooks[0] && phonebooks[0]->count > 0) {
        phonebooks[0]->expanded = true;
        SetProfile(0, 0);
    }
}

int phonebookIO::LoadPhonebook(QString file, QString address) {
    if (phonebookDir.isEmpty() || !IsPlainFileName(file)) return 0;
    QFile in(phonebookDir + file);
    if (!in.open(QIODevice::ReadOnly)) return 0;
    QByteArray data = in.readAll();
    in.close();
    const QByteArray plain = DecryptPhonebookData(data);
    if (plain.isEmpty()) return 0;
    const int n = LoadPhonebookFromData(plain, file, address);
    if (n != 0) loadBookIcons(file);
    return n;
}

int phonebookIO::LoadPhonebookFromData(QByteArray data, QString file, QString address) {
    if (phonebookCount >= kMaxPhonebooks || data.isEmpty()) return 0;
    const int lockedDefault = phonebookCount >= kUnlockedBooks ? 1 : 0;
    int n = 0;
    StationProfile** table =
        ParseStationList(data.constData(), static_cast<int>(data.size()), &n, kPhonebookCodecSet, lockedDefault);
    if (n <= 0 || !table) return 0;

    // The first file of an empty set is one book, whatever its Folders
    // say, and so is each of the user's own files.
    const bool oneBook = phonebookCount == 0 || isOwnFile(file);
    PhoneBook* withoutFolder = nullptr;
    int stored = 0;
    bool refused = false;
    for (int i = 0; i < n; ++i) {
        StationProfile station = *table[i];
        if (oneBook) std::memset(station.folder, 0, sizeof station.folder);
        const QString folder = StationText(station.folder, sizeof station.folder);

        PhoneBook* target = nullptr;
        if (folder.isEmpty()) {
            target = withoutFolder;
        } else {
            // Books are matched by their Folder value itself, so that a
            // Folder holding a "." (shown cut) still gathers its stations.
            for (int b = 1; b < phonebookCount && !target; ++b)
                if (phonebooks[b]->fileName == file && phonebooks[b]->folder == folder)
                    target = phonebooks[b].get();
        }
        if (!target) {
            auto book = std::make_unique<PhoneBook>(file, address, folder);
            book->folder = folder;
            book->displayName = bookDisplayName(file, folder);
            target = book.get();
            if (!appendBook(std::move(book))) {
                if (!refused)
                    qWarning("phone books: %s would make more than %d books; the stations of its further Folders are "
                             "left out",
                             qPrintable(file), kMaxPhonebooks);
                refused = true;
                continue;
            }
            if (folder.isEmpty()) withoutFolder = target;
        }
        const int before = target->count;
        target->AddProfile(&station);
        if (target->count > before) ++stored;
    }
    return stored;
}

QByteArray phonebookIO::EncryptPhonebookData(QByteArray& data) {
    return QByteArray(kEncryptedPrefix) + Options::encrypt(data, true);
}

QByteArray phonebookIO::DecryptPhonebookData(QByteArray& data) {
    const QByteArray prefix(kEncryptedPrefix);
    if (!data.startsWith(prefix)) return QByteArray();
    const QByteArray plain = Options::decrypt(data.mid(prefix.size()), true);
    Options::resaveIniSettings = false;
    return plain;
}

bool phonebookIO::WritePhonebook(int book) {
    if (book < 0 || book >= phonebookCount) return false;
    const QString file = phonebooks[book]->fileName;

    // Every book of the file, in set order, each station carrying its
    // book's Folder; the header line once.
    QByteArray text;
    std::vector<StationProfile> copies;
    std::vector<StationProfile*> rows;
    bool header = true;
    for (int b = 0; b < phonebookCount; ++b) {
        const PhoneBook& source = *phonebooks[b];
        if (source.fileName != file) continue;
        copies.assign(static_cast<size_t>(source.count), StationProfile{});
        rows.clear();
        for (int i = 0; i < source.count; ++i) {
            copies[static_cast<size_t>(i)] = *source.stations[i];
            SetStationText(copies[static_cast<size_t>(i)].folder, STATION_TEXT, source.folder);
            rows.push_back(&copies[static_cast<size_t>(i)]);
        }
        if (rows.empty() && !header) continue;
        const int needed = WriteStationsToCSV(kStationColumnSetPhoneBook, rows.data(), static_cast<int>(rows.size()),
                                              nullptr, 0);
        if (needed < 0) {
            qWarning("phone books: %s is too large to be written", qPrintable(file));
            return false;
        }
        QByteArray part(needed + 1, '\0');
        part[0] = '\0';
        if (WriteStationsToCSV(kStationColumnSetPhoneBook, rows.data(), static_cast<int>(rows.size()), part.data(),
                               static_cast<size_t>(part.size())) != needed) {
            qWarning("phone books: %s could not be written", qPrintable(file));
            return false;
        }
        part.truncate(needed);
        if (!header) part = part.mid(CsvHeaderLength(part));
        text += part;
        header = false;
    }
    return WritePhonebookFile(file, phonebooks[book]->address, text);
}

bool phonebookIO::WritePhonebookFile(QString file, QString address, QByteArray data) {
    Q_UNUSED(address);
    if (phonebookDir.isEmpty() || !IsPlainFileName(file)) {
        qWarning("phone books: refusing to write the book file \"%s\"", qPrintable(file));
        return false;
    }
    return WriteEncipheredBook(phonebookDir + file, data);
}

void phonebookIO::RemovePhonebook(QString address) {
    if (address.isEmpty()) return;
    if (address == QLatin1String(kRemoveAllBooks)) {
        if (!phonebookDir.isEmpty()) {
            QDir dir(phonebookDir);
            for (const QString& file : dir.entryList({QLatin1String(kBookFilePattern)}, QDir::Files))
                if (!dir.remove(file)) qWarning("phone books: cannot delete %s", qPrintable(file));
        }
        if (inisettings) inisettings->remove(PhonebookKeys::kPhonebooksGroup);
        LoadAllPhonebooks();
        return;
    }
    for (int b = 0; b < phonebookCount; ++b) {
        if (phonebooks[b]->address == address) {
            RemovePhonebook(b);
            return;
        }
    }
}

void phonebookIO::RemovePhonebook(int book) {
    if (book < 1 || book >= phonebookCount) return;
    if (book == 1) {
        phonebooks[1]->EmptyPhonebook();
        if (currentBook == 1) {
            currentBook = 0;
            currentIndex = 0;
            SetProfile(0, 0);
        }
        WritePhonebook(1);
        return;
    }

    const QString file = phonebooks[book]->fileName;
    if (!phonebookDir.isEmpty() && IsPlainFileName(file) && QFile::exists(phonebookDir + file) &&
        !QFile::remove(phonebookDir + file))
        qWarning("phone books: cannot delete %s", qPrintable(file));
    bool currentRemoved = false;
    for (int b = phonebookCount - 1; b >= 2; --b) {
        if (phonebooks[b]->fileName != file) continue;
        if (b == currentBook) currentRemoved = true;
        else if (b < currentBook) --currentBook;
        dropBook(b);
    }
    if (currentRemoved) {
        currentBook = 0;
        currentIndex = 0;
        SetProfile(0, 0);
    }
}

void phonebookIO::RemovePhonebookEntry(int book, int index) {
    if (book < 0 || book >= phonebookCount) return;
    PhoneBook& pb = *phonebooks[book];
    if (index < 0 || index >= pb.count) return;
    if (book == 0 && pb.count == 1) return;
    if (pb.stations[index]->locked != 0) return;

    pb.RemoveProfile(index);
    if (book == currentBook) {
        if (index == currentIndex) {
            if (index > 0) NewSelection(book, index - 1);
            else NewSelection(0, 0);
        } else if (index < currentIndex) {
            --currentIndex;  // the current station moved down with the others
        }
    }
    emit InitStationList();
    WritePhonebook(book);
}
