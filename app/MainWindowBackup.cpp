// The main window's side of backing up and restoring the user's data, of
// adding a phone book from a file or an address and of a recording folder
// the system does not allow: the prompts, the address dialog and the boxes.
// The work is done by the settings model, the phone-book set and the data
// archive.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <utility>

#include "CenterBox.h"
#include "ChooseURL.h"
#include "DataArchive.h"
#include "FileDialogs.h"
#include "MainWindow.h"
#include "Options.h"
#include "choosename.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {
// After a restore the program ends this long after the box is closed.
constexpr int kQuitAfterRestoreMs = 250;
const char kPasswordFormat[] = "pw";
const char kPhonebookHandOver[] = "phonebook";

int showBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    CenterBox(&box);
    return box.exec();
}
}  // namespace

void MainWindow::doBackupData(QString filename) {
    if (filename.isEmpty()) return;
    m_prompts.ask("backup", filename, [this](const QString& file) { backupData(file); });
}

void MainWindow::backupData(const QString& filename) {
    if (!ChooseName(nullptr, nullptr, tr("Backup data"), tr("Password"),
                    tr("Enter an unique password for encrypting the data.\n\nKeep it save, you'll need it on Restore."),
                    QString(), QString::fromLatin1(kPasswordFormat)))
        return;
    const QString password = m_chooseName ? m_chooseName->theText() : QString();
    phonebookIO* books = m_phonebooks;
    const QString error = backupUserData(m_options, inisettings, filename, password,
                                         [books](QString folder, QString pw) {
                                             return books && books->BackupPhoneBooks(folder, pw);
                                         });
    if (error.isEmpty())
        showBox(QMessageBox::Information, tr("Backup data done"), tr("All Data Saved to:\n%1").arg(filename), this);
    else
        showBox(QMessageBox::Critical, tr("Backup data error"), error, this);
}

void MainWindow::doRestoreData(QString filename) {
    if (filename.isEmpty()) return;
    m_prompts.ask("restore", filename, [this](const QString& file) { restoreData(file); });
}

void MainWindow::restoreData(const QString& filename) {
    if (!ChooseName(nullptr, nullptr, tr("Restore data"), tr("Password"),
                    tr("Restoring all data from:\n%1\n\nEnter the password for the data as set when the Backup was "
                       "created,\nor leave blank if it's an older backup file.")
                        .arg(filename),
                    QString(), QString::fromLatin1(kPasswordFormat)))
        return;
    const QString password = m_chooseName ? m_chooseName->theText() : QString();
    phonebookIO* books = m_phonebooks;
    // On a phone-book failure the settings are put back as they were.
    const QString error = restoreUserData(m_options, inisettings, filename, password,
                                          [books](QString folder, QString pw) {
                                              return books && books->RestorePhoneBooks(folder, pw);
                                          });
    if (!error.isEmpty()) {
        showBox(QMessageBox::Critical, tr("Restore data error"), error, this);
        return;
    }
    showBox(QMessageBox::Information, tr("Restore data done"),
            tr("All Data Restored\n\nApplication needs to restart"), this);
    QTimer::singleShot(kQuitAfterRestoreMs, qApp, &QCoreApplication::quit);
}

void MainWindow::PhonebookFromFile() {
    const QString file =
        ChooseFileToOpen(this, tr("Add phonebook from file"), QString(), tr("csv Files (*.csv)"));
    if (m_phonebooks) m_phonebooks->AddPhonebookFrom(file);
    ActivateMe();
}

ChooseURL* MainWindow::addressDialog() const { return m_chooseURL; }

void MainWindow::PhonebookFromInternetMenu() { PhonebookFromInternet(QString()); }

void MainWindow::PhonebookFromInternet(QString url) {
    if (!m_chooseURL) {
        m_chooseURL = new ChooseURL(this);
        connect(m_chooseURL, &ChooseURL::NewURL, this, &MainWindow::NewPhonebookURL, Qt::QueuedConnection);
        connect(m_chooseURL, &ChooseURL::hideme, this, &MainWindow::HideChooseURL, Qt::QueuedConnection);
    }
    m_chooseURL->init(url);
    m_chooseURL->show();
    m_chooseURL->raise();
}

void MainWindow::HideChooseURL() {
    ChooseURL* dialog = m_chooseURL;
    m_chooseURL = nullptr;
    if (!dialog) return;
    dialog->hide();
    // Later: a load started from it may still be waiting in a nested loop.
    dialog->deleteLater();
}

void MainWindow::NewPhonebookURL(QString url) {
    if (m_starting) {
        // Loaded by the start-up completion, once the phone books are there.
        m_pendingKind = QString::fromLatin1(kPhonebookHandOver);
        m_pendingUri = url;
        return;
    }
    emit handOverRequested(QString::fromLatin1(kPhonebookHandOver), url);
    // One load at a time, in the queue of the questions: the load waits for
    // nothing, so links keep arriving while it runs.
    m_prompts.start("phone-book load", url,
                    [this](const QString& address, PromptQueue::Done done) { loadPhonebook(address, std::move(done)); });
}

void MainWindow::loadPhonebook(const QString& address, PromptQueue::Done done) {
    if (!m_phonebooks) {
        done();
        return;
    }
    // Success is reported only for loads started here, while they run.
    m_phonebookLoadDone = std::move(done);
    connect(m_phonebooks, &phonebookIO::PhonebookFromInternetOk, this, &MainWindow::PhonebookFromInternetOk,
            Qt::UniqueConnection);
    if (!m_phonebooks->StartPhonebookLoad(address)) phonebookLoadEnded(true);
}

void MainWindow::phonebookLoadEnded(bool failed) {
    if (m_phonebooks)
        disconnect(m_phonebooks, &phonebookIO::PhonebookFromInternetOk, this, &MainWindow::PhonebookFromInternetOk);
    if (m_chooseURL) m_chooseURL->ready(failed ? 1 : 0);
    if (const PromptQueue::Done done = std::exchange(m_phonebookLoadDone, nullptr)) done();
}

void MainWindow::PhonebookFromInternetOk() {
    showBox(QMessageBox::Information, tr("Load PhoneBook"), tr("Phone book loaded succesfully"), this);
}

void MainWindow::DefaultRecordingFolderError(QString dir) {
    if (!m_options) return;
    const int page = m_options->ixTabRecording();
    if (page == 0) return;
    showBox(QMessageBox::Critical, tr("Error"),
            tr("Due to current system policies,<br>a recording can not be created at this location:<br><b>%1</b><br>"
               "Please choose a different recording location in Options")
                .arg(dir.toHtmlEscaped()),
            this);
    ShowOptions(page, QString());
}
