// vexa-phonebook: the phone-book set run on the program's settings and data
// folder, as the program loads them at start-up. Actions run in the order
// given; the first that fails ends the run.
//
//   --list                          books and stations
//   --select BOOK:INDEX             chooses a station as the station chooser does
//   --load FILE                     loads FILE of the phone-book folder as a
//                                   further book (as a downloaded book is)
//   --link URI                      handles a station link
//   --check-pin NAME SEED CODE      the PIN check of a locked station without
//                                   the dialog, CODE standing for what the
//                                   user would enter
//   --backup DIR --password PW      scrambled copies into DIR/Phonebooks/
//   --restore DIR --password PW     takes the copies of DIR/Phonebooks/ back
//   --fetch ADDRESSES               fetches phone books (";"-separated web,
//                                   FTP, FTPES, SFTP addresses or paths)
//   --reload-default                fetches the configured addresses again
//   --rooms ADDRESS [--all]         imports the room list at ADDRESS (with
//                                   --all the book is rebuilt from it)
//   --add                           shows the station editor for a new station
//                                   (the current station as template)
//   --edit BOOK:INDEX               shows the station editor on that station
//
// The editor needs a display (Xvfb, or QT_QPA_PLATFORM=offscreen for a run
// that some other program drives); what "Ok" gives is stored as the program
// stores it and printed as "stored" BOOK:INDEX and the station-list row;
// "Cancel" prints "cancelled".
//
// Listing: one line per book, "book", index, file, display name, address
// (without a password it may hold);
// then "columns" and the station-list header; one line per station,
// "station" BOOK:INDEX, its station-list row (passwords and seeds masked), the
// last-used time in ms and the presence value; last "current" BOOK:INDEX and
// the station name. A link prints "asktocall", name and button text when it
// asks before calling, then "link" and "true" (connect now) or "false". A PIN
// check prints "pin" and "accepted" or "refused". Loading prints "load",
// the file and its station count. Fields are separated by tabs. Message
// boxes are written to stderr as "title: text". After a fetch, a reload or
// a room import the driver waits for the icon archives, then lists the books
// as --list does; a fetch fails when the last address was not loaded or no
// book was stored at all.
//
// Exit status: 0 done, 1 an action failed, 2 bad arguments.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AesCloak.h"
#include "Options.h"
#include "UserAgents.h"
#include "DataFolder.h"
#include "PhonebookFiles.h"
#include "PhonebookKeys.h"
#include "PhonebookMessage.h"
#include "StationPinCodes.h"
#include "StationCsvColumns.h"
#include "StationCsvWriter.h"
#include "addstation.h"
#include "inipath.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {

enum ExitStatus : int { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

const char kUsage[] =
    "usage: vexa-phonebook ACTION...\n"
    "actions: --list\n"
    "         --select BOOK:INDEX\n"
    "         --load FILE\n"
    "         --link URI\n"
    "         --check-pin NAME SEED CODE\n"
    "         --backup DIR --password PW\n"
    "         --restore DIR --password PW\n"
    "         --fetch ADDRESSES\n"
    "         --reload-default\n"
    "         --rooms ADDRESS [--all]\n"
    "         --add\n"
    "         --edit BOOK:INDEX\n";
// How long the driver waits for icon archives after a fetch.
constexpr int kIconWaitMs = 30000;
constexpr int kEventSliceMs = 50;
const char kRebuildFlag[] = "--all";
const char kMaskedPassword[] = "********";

void out(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

// One station as its station-list row, without the line end.
QString stationRow(const StationProfile& station) {
    StationProfile shown = station;
    // Passwords and PIN seeds are secrets.
    for (char* secret : {shown.password, shown.secureSeed}) {
        if (secret[0] == '\0') continue;
        std::memset(secret, 0, STATION_TEXT);
        std::strncpy(secret, kMaskedPassword, STATION_TEXT - 1);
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
        out(QStringLiteral("book\t%1\t%2\t%3\t%4")
                .arg(b)
                .arg(book.fileName, book.displayName, AddressWithoutPassword(book.address)));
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

int usage() {
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// One action of the command line with its operands.
struct Action {
    QString command;
    QStringList operands;
};

// The operand count of each action; -1 for an unknown one.
int operandCount(const QString& command) {
    if (command == QLatin1String("--list") || command == QLatin1String("--reload-default") ||
        command == QLatin1String("--add"))
        return 0;
    if (command == QLatin1String("--fetch") || command == QLatin1String("--rooms")) return 1;
    if (command == QLatin1String("--select") || command == QLatin1String("--load") ||
        command == QLatin1String("--link") || command == QLatin1String("--edit"))
        return 1;
    if (command == QLatin1String("--check-pin")) return 3;
    if (command == QLatin1String("--backup") || command == QLatin1String("--restore")) return 3;
    return -1;
}

// The actions, or false when the arguments do not make a list of them.
bool parseActions(const QStringList& args, std::vector<Action>* actions) {
    for (int i = 0; i < args.size();) {
        const int operands = operandCount(args[i]);
        if (operands < 0 || i + operands >= args.size()) return false;
        Action action{args[i], args.mid(i + 1, operands)};
        // "--rooms ADDRESS --all": the flag belongs to the import.
        int extra = 0;
        if (action.command == QLatin1String("--rooms") && i + 2 < args.size() &&
            args[i + 2] == QLatin1String(kRebuildFlag)) {
            action.operands << args[i + 2];
            extra = 1;
        }
        if ((action.command == QLatin1String("--backup") || action.command == QLatin1String("--restore")) &&
            action.operands[1] != QLatin1String("--password"))
            return false;
        actions->push_back(action);
        i += 1 + operands + extra;
    }
    return !actions->empty();
}

// BOOK:INDEX of an existing book; false with the exit status set otherwise.
bool bookAndIndex(const phonebookIO& books, const QString& operand, int* book, int* index, int* status) {
    bool bookOk = false;
    bool indexOk = false;
    *book = operand.section(QLatin1Char(':'), 0, 0).toInt(&bookOk);
    *index = operand.section(QLatin1Char(':'), 1).toInt(&indexOk);
    if (!bookOk || !indexOk || !operand.contains(QLatin1Char(':'))) {
        *status = usage();
        return false;
    }
    if (*book < 0 || *book >= books.phonebookCount) {
        std::fprintf(stderr, "vexa-phonebook: there is no book %d\n", *book);
        *status = kExitFailed;
        return false;
    }
    return true;
}

bool selectStation(phonebookIO& books, const QString& operand, int* status) {
    int book = 0;
    int index = 0;
    if (!bookAndIndex(books, operand, &book, &index, status)) return false;
    books.NewSelection(book, index);
    printCurrent(books);
    return true;
}

bool loadBook(phonebookIO& books, const QString& file) {
    const int stations = books.LoadPhonebook(file, file);
    out(QStringLiteral("load\t%1\t%2").arg(file).arg(stations));
    if (stations == 0) std::fprintf(stderr, "vexa-phonebook: %s gave no stations\n", qPrintable(file));
    return stations > 0;
}

void handleLink(phonebookIO& books, const QString& uri) {
    const QMetaObject::Connection asked =
        QObject::connect(&books, &phonebookIO::AskToCall, [](const QString& name, const QString& button) {
            out(QStringLiteral("asktocall\t%1\t%2").arg(name, button));
        });
    const bool connectNow = books.AddStationFromURI(uri);
    QObject::disconnect(asked);
    out(QStringLiteral("link\t%1").arg(connectNow ? QStringLiteral("true") : QStringLiteral("false")));
}

// Shows the editor until the user closes it; stores what "Ok" gives.
bool editStation(phonebookIO& books, const QString& operand, int* status) {
    addstation editor;
    if (operand.isEmpty()) {
        editor.ShowActionIsAdd(&books.currentProfile);
    } else {
        int book = 0;
        int index = 0;
        if (!bookAndIndex(books, operand, &book, &index, status)) return false;
        if (index < 0 || index >= books.phonebooks[book]->count) {
            std::fprintf(stderr, "vexa-phonebook: there is no station %d in book %d\n", index, book);
            *status = kExitFailed;
            return false;
        }
        editor.ShowActionIsEdit(books.phonebooks[book]->stations[index].get(), book, index);
    }
    bool stored = false;
    QObject::connect(&editor, &addstation::AddLocalStation, &books,
                     [&](StationProfile np, int book, int index) {
                         books.AddLocalStation(np, book, index);
                         stored = true;
                     });
    QEventLoop loop;
    QObject::connect(&editor, &addstation::hideme, &loop, &QEventLoop::quit);
    editor.show();
    editor.raise();
    editor.activateWindow();
    loop.exec();
    editor.hide();
    if (!stored) {
        out(QStringLiteral("cancelled"));
        return true;
    }
    const int book = books.currentBook;
    const int index = books.currentIndex;
    const QString row = (book >= 0 && book < books.phonebookCount && index < books.phonebooks[book]->count)
                            ? stationRow(*books.phonebooks[book]->stations[index])
                            : QString();
    out(QStringLiteral("stored\t%1:%2\t%3").arg(book).arg(index).arg(row));
    return true;
}

void checkPin(const QStringList& operands) {
    StationPinCodes codes;
    codes.generateCodes(operands[1]);
    const bool accepted = codes.rememberedCodeOpens(operands[0]) || codes.verifyCode(operands[0], operands[2]);
    out(QStringLiteral("pin\t%1").arg(accepted ? QStringLiteral("accepted") : QStringLiteral("refused")));
}

// Lets the icon archives that a fetch started arrive.
void waitForSideReplies(phonebookIO& books) {
    QElapsedTimer timer;
    timer.start();
    while (books.pendingReplyCount() > 0 && timer.elapsed() < kIconWaitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kEventSliceMs);
}

}  // namespace

int main(int argc, char** argv) {
    // The station editor shows a window (under Xvfb, say); every other
    // action shows none: message boxes and the download wait only need a
    // GUI application.
    bool showsEditor = false;
    for (int i = 1; i < argc; ++i)
        showsEditor = showsEditor || !std::strcmp(argv[i], "--add") || !std::strcmp(argv[i], "--edit");
    if (!showsEditor && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (showsEditor) QApplication::setStyle(QStringLiteral("fusion"));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvan"));
    QCoreApplication::setApplicationName(QStringLiteral("v4all"));
    std::vector<Action> actions;
    if (!parseActions(app.arguments().mid(1), &actions)) return usage();

    SetPhonebookMessageHandler([](QMessageBox::Icon, const QString& title, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    });
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvan"),
                       QStringLiteral("v4all"));
    inisettings = &settings;
    inipath = StandardDataFolder();
    initAesCloak();
    // The PIN dialog converts the remembered code of older installations
    // when it is made; the driver checks without one.
    StationPinCodes::convertLegacyCode();

    MakeUserAgents();
    auto options = std::make_unique<Options>();
    auto books = std::make_unique<phonebookIO>();
    QObject::connect(books.get(), &phonebookIO::GetPhonebookCredentials, options.get(),
                     &Options::GetPhonebookCredentials, Qt::DirectConnection);
    books->LoadAllPhonebooks();

    int status = kExitDone;
    for (const Action& action : actions) {
        const QString& command = action.command;
        bool done = true;
        if (command == QLatin1String("--list")) {
            list(*books);
        } else if (command == QLatin1String("--select")) {
            done = selectStation(*books, action.operands[0], &status);
        } else if (command == QLatin1String("--load")) {
            done = loadBook(*books, action.operands[0]);
        } else if (command == QLatin1String("--link")) {
            handleLink(*books, action.operands[0]);
        } else if (command == QLatin1String("--add")) {
            done = editStation(*books, QString(), &status);
        } else if (command == QLatin1String("--edit")) {
            done = editStation(*books, action.operands[0], &status);
        } else if (command == QLatin1String("--check-pin")) {
            checkPin(action.operands);
        } else if (command == QLatin1String("--fetch")) {
            // A fetch that stored no book fails, whatever the reason (said
            // on stderr).
            int loaded = 0;
            const QMetaObject::Connection counting =
                QObject::connect(books.get(), &phonebookIO::PhonebookFromInternetOk, [&loaded] { ++loaded; });
            done = !books->AddPhonebookFrom(action.operands[0]) && loaded > 0;
            QObject::disconnect(counting);
            waitForSideReplies(*books);
            list(*books);
        } else if (command == QLatin1String("--reload-default")) {
            books->reloadDefaultUrl();
            waitForSideReplies(*books);
            list(*books);
        } else if (command == QLatin1String("--rooms")) {
            books->requestRooms(action.operands[0], action.operands.size() > 1);
            waitForSideReplies(*books);
            list(*books);
        } else {
            const QString folder =
                action.operands[0] + QLatin1Char('/') + QLatin1String(kPhonebookFolderName);
            const QString& password = action.operands[2];
            done = command == QLatin1String("--backup") ? books->BackupPhoneBooks(folder, password)
                                                        : books->RestorePhoneBooks(folder, password);
            if (!done) std::fprintf(stderr, "vexa-phonebook: %s failed\n", qPrintable(command.mid(2)));
        }
        if (!done) {
            if (status == kExitDone) status = kExitFailed;
            break;
        }
    }
    books.reset();
    options.reset();
    settings.sync();
    inisettings = nullptr;
    return status;
}
