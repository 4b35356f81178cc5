// vexa-phonebook: the phone-book set run on the program's settings and data
// folder, as the program loads them at start-up.
//
//   --list                          books and stations
//   --select BOOK:INDEX             chooses a station as the station chooser does
//   --backup DIR --password PW      scrambled copies into DIR/Phonebooks/
//   --restore DIR --password PW     takes the copies of DIR/Phonebooks/ back
//   --fetch ADDRESSES               fetches phone books (";"-separated web,
//                                   FTP, FTPES, SFTP addresses or paths)
//   --reload-default                fetches the configured addresses again
//   --rooms ADDRESS [--all]         imports the room list at ADDRESS (with
//                                   --all the book is rebuilt from it)
//
// After a fetch or an import the driver waits for the icon archives, then
// lists the books as --list does. --fetch fails (1) when the last address
// was not loaded.
//
// Listing: one line per book, "book", index, file, display name, address;
// then "columns" and the station-list header; one line per station,
// "station" BOOK:INDEX, its station-list row (passwords masked), the
// last-used time in ms and the presence value; last "current" BOOK:INDEX and
// the station name. Fields are separated by tabs. Message boxes are written
// to stderr as "title: text".
//
// Exit status: 0 done, 1 the operation failed, 2 bad arguments.
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>

#include "AesCloak.h"
#include "Options.h"
#include "UserAgents.h"
#include "DataFolder.h"
#include "PhonebookKeys.h"
#include "PhonebookMessage.h"
#include "StationCsvColumns.h"
#include "StationCsvWriter.h"
#include "inipath.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {

enum ExitStatus : int { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

const char kUsage[] =
    "usage: vexa-phonebook --list\n"
    "       vexa-phonebook --select BOOK:INDEX\n"
    "       vexa-phonebook --backup DIR --password PW\n"
    "       vexa-phonebook --restore DIR --password PW\n"
    "       vexa-phonebook --fetch ADDRESSES\n"
    "       vexa-phonebook --reload-default\n"
    "       vexa-phonebook --rooms ADDRESS [--all]\n";
// How long the driver waits for icon archives after a fetch.
constexpr int kIconWaitMs = 30000;
constexpr int kEventSliceMs = 50;
const char kMaskedPassword[] = "********";

void out(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

// One station as its station-list row, without the line end.
QString stationRow(const StationProfile& station) {
    StationProfile shown = station;
    if (shown.password[0] != '\0') {
        std::memset(shown.password, 0, sizeof shown.password);
        std::strncpy(shown.password, kMaskedPassword, sizeof shown.password - 1);
    }
    StationProfile* rows[] = {&shown};
    const int needed = WriteStationsToCSV(kStationColumnSetPhoneBook, rows, 1, nullptr, 0);
    if (needed < 0) return QString();
    QByteArray text(needed + 1, '\0');
    WriteStationsToCSV(kStationColumnSetPhoneBook, rows, 1, text.data(), static_cast<size_t>(text.size()));
    text.truncate(needed);
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    return lines.size() > 1 ? lines[1].remove(QLatin1Char('\r')) : QString();
}

QString headerRow() {
    int count = 0;
    const int* columns = StationColumnList(kStationColumnSetPhoneBook, &count);
    QString header;
    for (int i = 0; i < count; ++i) header += QString::fromLatin1(StationColumnName(columns[i])) + QLatin1Char(',');
    return header;
}

void printCurrent(const phonebookIO& books) {
    QString name;
    if (books.currentBook >= 0 && books.currentBook < books.phonebookCount)
        name = books.phonebooks[books.currentBook]->profileNameKey(books.currentIndex);
    out(QStringLiteral("current\t%1:%2\t%3").arg(books.currentBook).arg(books.currentIndex).arg(name));
}

void list(const phonebookIO& books) {
    for (int b = 0; b < books.phonebookCount; ++b) {
        const PhoneBook& book = *books.phonebooks[b];
        out(QStringLiteral("book\t%1\t%2\t%3\t%4").arg(b).arg(book.fileName, book.displayName, book.address));
    }
    out(QStringLiteral("columns\t") + headerRow());
    for (int b = 0; b < books.phonebookCount; ++b) {
        const PhoneBook& book = *books.phonebooks[b];
        for (int i = 0; i < book.count; ++i)
            out(QStringLiteral("station\t%1:%2\t%3\t%4\t%5")
                    .arg(b)
                    .arg(i)
                    .arg(stationRow(*book.stations[i]))
                    .arg(book.lastUsedTime[i])
                    .arg(book.presenceValue[i]));
    }
    printCurrent(books);
}

// Lets the icon archives that a fetch started arrive.
void waitForSideReplies(phonebookIO& books) {
    QElapsedTimer timer;
    timer.start();
    while (books.pendingReplyCount() > 0 && timer.elapsed() < kIconWaitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kEventSliceMs);
}

int usage() {
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Message boxes and the download wait need a GUI application; the
    // driver shows no window of its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvan"));
    QCoreApplication::setApplicationName(QStringLiteral("v4all"));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();

    const QString command = args[0];
    QString operand;
    QString password;
    if (command == QLatin1String("--list")) {
        if (args.size() != 1) return usage();
    } else if (command == QLatin1String("--select")) {
        if (args.size() != 2) return usage();
        operand = args[1];
    } else if (command == QLatin1String("--fetch")) {
        if (args.size() != 2) return usage();
        operand = args[1];
    } else if (command == QLatin1String("--reload-default")) {
        if (args.size() != 1) return usage();
    } else if (command == QLatin1String("--rooms")) {
        if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != QLatin1String("--all")))
            return usage();
        operand = args[1];
    } else if (command == QLatin1String("--backup") || command == QLatin1String("--restore")) {
        if (args.size() != 4 || args[2] != QLatin1String("--password")) return usage();
        operand = args[1];
        password = args[3];
    } else {
        return usage();
    }

    SetPhonebookMessageHandler([](QMessageBox::Icon, const QString& title, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    });
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvan"),
                       QStringLiteral("v4all"));
    inisettings = &settings;
    inipath = StandardDataFolder();
    initAesCloak();

    MakeUserAgents();
    auto options = std::make_unique<Options>();
    auto books = std::make_unique<phonebookIO>();
    QObject::connect(books.get(), &phonebookIO::GetPhonebookCredentials, options.get(),
                     &Options::GetPhonebookCredentials, Qt::DirectConnection);
    books->LoadAllPhonebooks();

    int status = kExitDone;
    if (command == QLatin1String("--list")) {
        list(*books);
    } else if (command == QLatin1String("--fetch")) {
        if (books->AddPhonebookFrom(operand)) status = kExitFailed;
        waitForSideReplies(*books);
        list(*books);
    } else if (command == QLatin1String("--reload-default")) {
        books->reloadDefaultUrl();
        waitForSideReplies(*books);
        list(*books);
    } else if (command == QLatin1String("--rooms")) {
        books->requestRooms(operand, args.size() == 3);
        waitForSideReplies(*books);
        list(*books);
    } else if (command == QLatin1String("--select")) {
        bool bookOk = false;
        bool indexOk = false;
        const int book = operand.section(QLatin1Char(':'), 0, 0).toInt(&bookOk);
        const int index = operand.section(QLatin1Char(':'), 1).toInt(&indexOk);
        if (!bookOk || !indexOk || !operand.contains(QLatin1Char(':'))) {
            status = usage();
        } else if (book < 0 || book >= books->phonebookCount) {
            std::fprintf(stderr, "vexa-phonebook: there is no book %d\n", book);
            status = kExitFailed;
        } else {
            books->NewSelection(book, index);
            printCurrent(*books);
        }
    } else {
        const QString folder = operand + QLatin1Char('/') + QLatin1String(kPhonebookFolderName);
        const bool done = command == QLatin1String("--backup") ? books->BackupPhoneBooks(folder, password)
                                                                : books->RestorePhoneBooks(folder, password);
        if (!done) {
            std::fprintf(stderr, "vexa-phonebook: %s failed\n", qPrintable(command.mid(2)));
            status = kExitFailed;
        }
    }
    books.reset();
    options.reset();
    settings.sync();
    inisettings = nullptr;
    return status;
}
