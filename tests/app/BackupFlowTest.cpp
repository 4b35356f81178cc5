// The main window's backup and restore prompts and boxes, and the box for
// a recording folder the system does not allow, driven offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <unistd.h>

#include "DataFolder.h"
#include "IsolatedHome.h"
#include "PhoneBook.h"
#include "MainWindow.h"
#include "Options.h"
#include "ShellApp.h"
#include "choosename.h"
#include "commandline.h"
#include "inisettings.h"
#include "phonebookIO.h"
#include "StationProfile.h"

namespace {

// Answers the modal dialogs the code under test opens, in order: the
// password prompt gets the password, a message box is recorded and closed.
class ModalAnswers {
public:
    explicit ModalAnswers(QString password) : m_password(std::move(password)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }
    QStringList prompts;  // window titles of the password prompts
    QStringList boxes;    // "title|text" of the message boxes

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (auto* prompt = qobject_cast<choosename*>(modal)) {
            prompts.append(prompt->windowTitle());
            if (auto* field = prompt->findChild<QLineEdit*>()) field->setText(m_password);
            prompt->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.append(box->windowTitle() + "|" + box->text());
            box->done(QMessageBox::Ok);
        }
    }
    QString m_password;
    QTimer m_timer;
};

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below folder with its bytes, to compare before and after.
QMap<QString, QByteArray> folderContent(const QString& folder) {
    QMap<QString, QByteArray> content;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        content.insert(QDir(folder).relativeFilePath(path), fileBytes(path));
    }
    return content;
}

// Runs the application's event loop until the application quits; the time
// that took in ms, -1 when it did not quit within timeoutMs.
qint64 millisecondsUntilQuit(int timeoutMs) {
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    fallback.start(timeoutMs);
    QElapsedTimer clock;
    clock.start();
    return QApplication::exec() == 0 ? clock.elapsed() : -1;
}

class BackupFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        freshProgramFiles();
        ASSERT_TRUE(archiveFolder.isValid());
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));
    }
    void TearDown() override { window.reset(); }

    void startWindow() {
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));
    }
    bool hasStation(const char* name) const {
        const phonebookIO* set = window->phonebooks();
        for (int b = 0; set && b < set->phonebookCount; ++b)
            if (set->phonebooks[b]->FindProfile(name) >= 0) return true;
        return false;
    }
    void addStation(const char* name) {
        StationProfile station{};
        std::strcpy(station.name, name);
        std::strcpy(station.server, "127.0.0.1:5062");
        window->phonebooks()->AddStation(0, station, -1);
    }

    QTemporaryDir archiveFolder;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(BackupFlowTest, EmptyPasswordWritesNoArchive) {
    const QString archive = archiveFolder.filePath("Vexa Backup.zip");
    ModalAnswers answers("");
    window->doBackupData(archive);
    EXPECT_EQ(answers.prompts, QStringList{"Backup data"});
    EXPECT_EQ(answers.boxes, QStringList{"Backup data error|Password Needed"});
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST_F(BackupFlowTest, BackupThenRestoreBringsTheSettingsBack) {
    const QString archive = archiveFolder.filePath("Vexa Backup.zip");
    inisettings->setValue("Options/DefaultRecordingFolder", "/music/kept");
    inisettings->sync();
    ASSERT_NE(window->phonebooks(), nullptr);
    StationProfile studio{};
    std::strcpy(studio.name, "Studio 7");
    std::strcpy(studio.server, "127.0.0.1:5062");
    window->phonebooks()->AddStation(0, studio, -1);
    {
        ModalAnswers answers("pass word");
        window->doBackupData(archive);
        EXPECT_EQ(answers.boxes, QStringList{"Backup data done|All Data Saved to:\n" + archive});
    }
    ASSERT_TRUE(QFileInfo::exists(archive));

    inisettings->setValue("Options/DefaultRecordingFolder", "/music/changed");
    inisettings->sync();
    {
        // The prompt keeps its own position in the settings: shown once
        // before the file is compared.
        ModalAnswers answers("wrong");
        window->doRestoreData(archive);
    }
    const QByteArray changed = fileBytes(inisettings->fileName());
    {
        ModalAnswers answers("wrong");
        window->doRestoreData(archive);
        EXPECT_EQ(answers.prompts, QStringList{"Restore data"});
        ASSERT_EQ(answers.boxes.size(), 1);
        EXPECT_TRUE(answers.boxes[0].startsWith("Restore data error|")) << answers.boxes[0].toStdString();
    }
    EXPECT_EQ(fileBytes(inisettings->fileName()), changed) << "a wrong password leaves the settings file as it was";
    {
        ModalAnswers answers("pass word");
        window->doRestoreData(archive);
        EXPECT_EQ(answers.boxes.join("//").toStdString(), "Restore data done|All Data Restored\n\nApplication needs to restart");
    }
    inisettings->sync();
    EXPECT_EQ(inisettings->value("Options/DefaultRecordingFolder").toString(), "/music/kept");
}

TEST_F(BackupFlowTest, CancelledPromptDoesNothing) {
    const QString archive = archiveFolder.filePath("Vexa Backup.zip");
    QTimer cancel;
    cancel.setInterval(20);
    int cancelled = 0;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (auto* prompt = qobject_cast<choosename*>(QApplication::activeModalWidget())) {
            prompt->reject();
            ++cancelled;
        } else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "unexpected box " << box->text().toStdString();
            box->done(0);
        }
    });
    cancel.start();
    window->doBackupData(archive);
    window->doRestoreData(archive);
    EXPECT_EQ(cancelled, 2);
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST_F(BackupFlowTest, ForbiddenRecordingFolderIsReportedAndOpensTheRecordingPage) {
    ModalAnswers answers("");
    window->DefaultRecordingFolderError("/forbidden/<i>x</i>");
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes[0],
              "Error|Due to current system policies,<br>a recording can not be created at this location:<br>"
              "<b>/forbidden/&lt;i&gt;x&lt;/i&gt;</b><br>Please choose a different recording location in Options");
    ASSERT_NE(window->options(), nullptr);
    ASSERT_TRUE(vexatest::processUntil([&] { return window->options()->isVisible(); }));
    // The settings open on their Recording page.
    ASSERT_GT(window->options()->ixTabRecording(), 0);
    auto* tabs = window->options()->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), window->options()->ixTabRecording());
}

TEST_F(BackupFlowTest, FreshInstallationBackupIsRestorable) {
    const QString archive = archiveFolder.filePath("Vexa Backup.zip");
    {
        ModalAnswers answers("fresh pw");
        window->doBackupData(archive);
        EXPECT_EQ(answers.boxes, QStringList{"Backup data done|All Data Saved to:\n" + archive});
    }
    ASSERT_TRUE(QFileInfo::exists(archive));
    const auto booksBefore = folderContent(StandardDataFolder());
    {
        ModalAnswers answers("fresh pw");
        window->doRestoreData(archive);
        EXPECT_EQ(answers.boxes, QStringList{"Restore data done|All Data Restored\n\nApplication needs to restart"});
    }
    EXPECT_GE(millisecondsUntilQuit(10000), 0);
    EXPECT_EQ(folderContent(StandardDataFolder()), booksBefore) << "the data folder is left as it was";
}

TEST_F(BackupFlowTest, RestoreInAnotherHomeBringsSettingsAndBooksThenQuits) {
    const QString archive = archiveFolder.filePath("Vexa Backup.zip");
    inisettings->setValue("Options/DefaultRecordingFolder", "/music/moved");
    inisettings->sync();
    addStation("Studio Moved");
    {
        ModalAnswers answers("moving");
        window->doBackupData(archive);
        ASSERT_EQ(answers.boxes, QStringList{"Backup data done|All Data Saved to:\n" + archive});
    }
    window.reset();

    vexatest::IsolatedHome other("vexa-other-home");
    startWindow();
    ASSERT_FALSE(hasStation("Studio Moved"));
    {
        ModalAnswers answers("moving");
        window->doRestoreData(archive);
        EXPECT_EQ(answers.prompts, QStringList{"Restore data"});
        EXPECT_EQ(answers.boxes, QStringList{"Restore data done|All Data Restored\n\nApplication needs to restart"});
    }
    // The program ends about 250 ms after the box is closed.
    const qint64 quitAfter = millisecondsUntilQuit(10000);
    EXPECT_GE(quitAfter, 200);
    EXPECT_LT(quitAfter, 5000);
    window.reset();

    // The next start in that home has the settings and the books.
    startWindow();
    EXPECT_EQ(inisettings->value("Options/DefaultRecordingFolder").toString(), "/music/moved");
    EXPECT_TRUE(hasStation("Studio Moved"));
    window.reset();
}

TEST_F(BackupFlowTest, RestoreIntoAPhonebookFolderThatCannotBeWrittenLosesNothing) {
    const QString archive = archiveFolder.filePath("Vexa Backup.zip");
    addStation("Studio Kept");
    {
        ModalAnswers answers("pw");
        window->doBackupData(archive);
        ASSERT_EQ(answers.boxes, QStringList{"Backup data done|All Data Saved to:\n" + archive});
    }
    addStation("Studio Later");
    inisettings->setValue("Options/DefaultRecordingFolder", "/music/later");
    {
        // The password prompt keeps its own position in the settings: shown
        // once before the file is compared.
        ModalAnswers answers("wrong");
        window->doRestoreData(archive);
        ASSERT_EQ(answers.boxes.size(), 1);
    }
    inisettings->sync();
    const QByteArray settingsBefore = fileBytes(inisettings->fileName());
    const QString data = StandardDataFolder();
    const QString books = QDir(data).filePath("Phonebooks");
    ASSERT_TRUE(QFileInfo(books).isDir());
    // The folder the books are restored through cannot be made: a file
    // holds its name (this also blocks root), and the data folder is
    // read-only.
    QFile blocker(books + ".restore");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto content = folderContent(data);
    const QFile::Permissions mode = QFile(data).permissions();
    ASSERT_TRUE(QFile(data).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    {
        ModalAnswers answers("pw");
        window->doRestoreData(archive);
        EXPECT_EQ(answers.boxes, QStringList{"Restore data error|Cannot restore Phonebooks"});
    }
    QFile(data).setPermissions(mode);
    EXPECT_EQ(millisecondsUntilQuit(600), -1) << "the program goes on after a failed restore";
    inisettings->sync();
    EXPECT_EQ(fileBytes(inisettings->fileName()), settingsBefore) << "the settings are put back";
    EXPECT_EQ(folderContent(data), content) << "the phone books are untouched";
    EXPECT_TRUE(hasStation("Studio Later"));
}

// An archive of an older version: no marker, settings and books in clear.
// The prompt says to leave the password blank for it, and that works.
TEST_F(BackupFlowTest, AnOlderUnscrambledArchiveRestoresWithoutPassword) {
    const QString archive = archiveFolder.filePath("Older Backup.zip");
    QProcess make;
    make.start("python3", {VEXA_TEST_SOURCE_DIR "/../settings/make_archive.py", archive,
                           "settings.ini.bak=[Options]\nDefaultRecordingFolder=/music/older\n",
                           "Phonebooks/local.csv=profile,Server,Protocol,Encoder,\n\rStudio Older,192.0.2.3,rtp,G722,\n\r"});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    // The prompt is answered with its OK button and the field left empty.
    QStringList prompts;
    QStringList boxes;
    int unanswered = 0;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* prompt = qobject_cast<choosename*>(modal)) {
            if (unanswered == 0) prompts << prompt->windowTitle();
            prompt->findChild<QPushButton*>("OK")->click();
            if (++unanswered > 50) prompt->reject();  // OK did not answer
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            unanswered = 0;
            boxes << box->windowTitle() + "|" + box->text();
            box->done(QMessageBox::Ok);
        }
    });
    answer.start();
    window->doRestoreData(archive);
    answer.stop();
    EXPECT_EQ(prompts, QStringList{"Restore data"});
    ASSERT_EQ(boxes, QStringList{"Restore data done|All Data Restored\n\nApplication needs to restart"});
    EXPECT_GE(millisecondsUntilQuit(10000), 0);
    window.reset();

    startWindow();
    EXPECT_EQ(inisettings->value("Options/DefaultRecordingFolder").toString(), "/music/older");
    EXPECT_TRUE(hasStation("Studio Older"));
    window.reset();
}
