// vexa-upload: transcodes a file and sends it by FTP, FTPES or SFTP through
// the upload dialog, or to a broadcast archive's web service through the
// archive upload dialog, run offscreen. Prints every status text and the
// transfer time; exits 0 only after "Upload ready: " (archive: "Ready !").
//
//   vexa-upload --file PATH --url URL [--dir DIR] [--user NAME]
//               [--password-file FILE] [--codec aac|mp2|wave]
//               [--bitrate BITS] [--bwf]
//   vexa-upload --file PATH --archive BASE [--user NAME]
//               [--password-file FILE] [--codec aac|mp2|wave]
//               [--bitrate BITS] [--bwf] [--title TEXT]
//
// BASE is the archive service's https base address; the archive upload
// waits for the log-in before it sends.
//
// The password is read from a file so that it never shows in a process
// list. The dialog's settings live in a temporary store; SFTP host keys are
// kept in the data folder's known-hosts file.
#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "CodecId.h"
#include "DataFolder.h"
#include "Upload.h"
#include "UploadSettingsKeys.h"
#include "UserAgents.h"
#include "inipath.h"
#include "inisettings.h"
#include "uploadWZT.h"
#include "WztSettingsKeys.h"

namespace {

enum ExitCode : int { EXIT_UPLOADED = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };
const char kReady[] = "Upload ready: ";
const char kUploading[] = "Uploading: ";
const char kArchiveUploading[] = "Uploading";
const char kArchiveRegistering[] = "Registering upload";
const char kArchiveReady[] = "Ready !";
const char kArchiveLoggedIn[] = "Logged in";
constexpr int kLoginWaitMs = 30000;
// How often a wait looks at what it waits for and at its deadline.
constexpr int kWakeMs = 100;

int codecOfName(const QString& name) {
    if (name == QLatin1String("aac")) return CODEC_AAC_HE;
    if (name == QLatin1String("mp2")) return CODEC_MP2;
    if (name == QLatin1String("wave")) return CODEC_L16;
    return -1;
}

// Runs an event loop until done() holds or timeoutMs has passed (negative:
// no limit), looking at done() every kWakeMs; returns whether it holds. An
// event loop of its own, not processEvents(): objects the dialogs release
// with deleteLater() (every answered request) are deleted as they go.
template <typename Done>
bool runUntil(Done done, int timeoutMs = -1) {
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    QEventLoop loop;
    QTimer wake;
    QObject::connect(&wake, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) loop.quit();
    });
    wake.start(kWakeMs);
    if (!done()) loop.exec();
    return done();
}

// The archive upload: logs in, waits for the definitions, renders and sends.
int sendToArchive(const QString& path, const QString& userName, const QString& password) {
    MakeUserAgents();
    int exitCode = EXIT_FAILED;
    bool loggedIn = false;
    bool failedLogin = false;
    uploadWZT dialog;
    QObject::connect(
        &dialog, &uploadWZT::GetUploadCredentials, &dialog,
        [&](QString* u, QString* p) {
            if (u && u->isEmpty()) *u = userName;
            if (p && p->isEmpty()) *p = password;
        },
        Qt::DirectConnection);
    QElapsedTimer transfer;
    double seconds = -1;
    QObject::connect(&dialog, &uploadWZT::statusChanged, &dialog, [&](const QString& text) {
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
        if (text == QLatin1String(kArchiveLoggedIn)) loggedIn = true;
        if (text.startsWith(QLatin1String("Can not log in")) || text.startsWith(QLatin1String("SSL certificate error")))
            failedLogin = true;
        if (text == QLatin1String(kArchiveUploading)) transfer.start();
        if (text == QLatin1String(kArchiveRegistering) && transfer.isValid())
            seconds = static_cast<double>(transfer.nsecsElapsed()) / 1e9;
        if (text == QLatin1String(kArchiveReady)) exitCode = EXIT_UPLOADED;
    });
    dialog.init(path);
    dialog.show();
    runUntil([&] { return loggedIn || failedLogin; }, kLoginWaitMs);
    if (!loggedIn) {
        std::fprintf(stderr, "Not logged in\n");
        return EXIT_FAILED;
    }
    auto* send = dialog.findChild<QPushButton*>(QStringLiteral("Send"));
    if (!send || !send->isEnabled()) {
        std::fprintf(stderr, "Nothing to send\n");
        return EXIT_FAILED;
    }
    dialog.on_Send_clicked();
    runUntil([&] { return dialog.state() == WZT_IDLE; });
    if (seconds >= 0) std::printf("Transfer time: %.3f s\n", seconds);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvan"));
    QCoreApplication::setApplicationName(QStringLiteral("v4all"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption file(QStringLiteral("file"), QStringLiteral("Recording or rendered file."), QStringLiteral("path"));
    const QCommandLineOption url(QStringLiteral("url"), QStringLiteral("Server URL."), QStringLiteral("url"));
    const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("Remote directory."), QStringLiteral("dir"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("name"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QStringLiteral("File holding the password."),
                                          QStringLiteral("path"));
    const QCommandLineOption codec(QStringLiteral("codec"), QStringLiteral("aac, mp2 or wave."), QStringLiteral("codec"),
                                   QStringLiteral("aac"));
    const QCommandLineOption bitrate(QStringLiteral("bitrate"), QStringLiteral("Bitrate in bit/s."), QStringLiteral("bits"));
    const QCommandLineOption bwf(QStringLiteral("bwf"), QStringLiteral("Wrap MP2 as broadcast WAVE."));
    const QCommandLineOption archive(QStringLiteral("archive"), QStringLiteral("Archive service base address (https)."),
                                     QStringLiteral("base"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Archive title."), QStringLiteral("text"));
    parser.addOptions({file, url, dir, user, passwordFile, codec, bitrate, bwf, archive, title});
    parser.process(app);

    const int codecId = codecOfName(parser.value(codec));
    if (!parser.isSet(file) || parser.isSet(url) == parser.isSet(archive) || codecId < 0) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return EXIT_USAGE;
    }
    QString password;
    if (parser.isSet(passwordFile)) {
        QFile secret(parser.value(passwordFile));
        if (!secret.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "Can not read the password file\n");
            return EXIT_USAGE;
        }
        password = QString::fromUtf8(secret.readAll()).trimmed();
    }

    QTemporaryDir store;
    if (!store.isValid()) return EXIT_FAILED;
    QSettings settings(store.filePath(QStringLiteral("upload.ini")), QSettings::IniFormat);
    settings.setValue(QLatin1String(uploadkeys::kUrl), parser.value(url));
    settings.setValue(QLatin1String(uploadkeys::kDirectory), parser.value(dir));
    settings.setValue(QLatin1String(uploadkeys::kCodec), codecId);
    if (parser.isSet(bitrate)) settings.setValue(QLatin1String(uploadkeys::kBitrate), parser.value(bitrate).toInt());
    settings.setValue(QLatin1String(uploadkeys::kBwf), parser.isSet(bwf));
    inisettings = &settings;
    // The data folder, made as the program makes it at start: it holds the
    // known SFTP hosts, so that a later run refuses a changed host key.
    inipath = StandardDataFolder();
    QDir().mkpath(inipath);

    int exitCode = EXIT_FAILED;
    if (parser.isSet(archive)) {
        settings.setValue(QLatin1String(wztkeys::kBaseUrl), parser.value(archive));
        settings.setValue(QLatin1String(wztkeys::kCodec), codecId);
        if (parser.isSet(bitrate)) settings.setValue(QLatin1String(wztkeys::kBitrate), parser.value(bitrate).toInt());
        settings.setValue(QLatin1String(wztkeys::kBwf), parser.isSet(bwf));
        settings.setValue(QLatin1String(wztkeys::kTitle), parser.value(title));
        exitCode = sendToArchive(parser.value(file), parser.value(user), password);
        inisettings = nullptr;
        return exitCode;
    }
    {
        Upload dialog;
        const QString userName = parser.value(user);
        QObject::connect(
            &dialog, &Upload::GetUploadCredentials, &dialog,
            [&](QString* u, QString* p) {
                if (u && u->isEmpty()) *u = userName;
                if (p && p->isEmpty()) *p = password;
            },
            Qt::DirectConnection);
        QElapsedTimer transfer;
        QObject::connect(&dialog, &Upload::statusChanged, &dialog, [&](const QString& text) {
            std::printf("%s\n", qPrintable(text));
            std::fflush(stdout);
            if (text.startsWith(QLatin1String(kUploading))) transfer.start();
            if (text.startsWith(QLatin1String(kReady))) exitCode = EXIT_UPLOADED;
        });
        dialog.show();
        dialog.init(parser.value(file));
        dialog.show();
        auto* send = dialog.findChild<QPushButton*>(QStringLiteral("Send"));
        if (!send || !send->isEnabled()) {
            std::fprintf(stderr, "Nothing to send\n");
            return EXIT_FAILED;
        }
        dialog.on_Send_clicked();
        runUntil([&] { return dialog.state() == UPLOAD_IDLE; });
        if (transfer.isValid())
            std::printf("Transfer time: %.3f s\n", static_cast<double>(transfer.nsecsElapsed()) / 1e9);
        inisettings = nullptr;
    }
    return exitCode;
}
