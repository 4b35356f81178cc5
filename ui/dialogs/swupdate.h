// The update check: asks the update server over HTTPS for its version file,
// keeps what it learned under the "Update check" settings group, and shows
// the newer version with its history, from which the user can open the
// download page (and quit), skip that version or cancel.
//
// The update server's base address is the cloaked setting
// "Builtin/UpdateBase"; while it is empty (the default) or not https no
// request is ever made. Certificates are always verified. A newer version
// is shown only when the answer comes within a second of the request;
// otherwise it is kept and offered at the next start.
//
// The main window creates it once at start-up with the automatic-check
// switch ("Options/AutoCheckUpdates") and hides it on hideme(); quitmain()
// asks it to close the program. Lives until the main window goes; the
// destructor abandons a request in flight. GUI thread; one request at a time.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QSslError>
#include <QString>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QShowEvent;
class QTextEdit;

class swupdate : public QDialog {
    Q_OBJECT
public:
    // What one version file says. A value that is missing leaves the
    // corresponding has... flag false.
    struct VersionFile {
        bool hasVersion = false;
        QString version;
        bool hasDownload = false;
        QString download;
        QString instructions;  // the default instructions when the file has none
        QString history;       // the items newer than the running version, in file order
    };

    // With autoCheck, offers a newer version found earlier and sends a
    // request when the last one was two or more days ago (or in the future).
    swupdate(QWidget* parent, bool autoCheck);
    ~swupdate() override;

    // Dot-separated versions compared part by part as numbers (a part that
    // is not a number counts as 0, missing parts as 0): 1 when a is newer,
    // -1 when older, 0 when equal. "6.4" > "6.3.33", "6.3" == "6.3.0".
    static int compareversion(const QString& a, const QString& b);

    // Reads a version file: items key="value" anywhere in the text, each key
    // by its first occurrence, "history_<version>" items in file order, of
    // which those newer than runningVersion make up the history (the
    // version followed directly by its text).
    static VersionFile readVersionFile(const QString& text, const QString& runningVersion);

    // The text shown for a file without instructions.
    static QString defaultInstructions();

    void retranslate();

signals:
    void hideme();    // close the dialog
    void quitmain();  // quit the program so the new version can be installed

public slots:
    // Sends the request (aborting one in flight).
    void CheckForUpdates();
    // Shows the dialog when the latest known version is newer than the
    // running one and is not the skipped one; true when shown.
    bool TestAndShow();
    void myTimer();
    void replyFinished(QNetworkReply* reply);
    void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void on_Download_clicked();
    void on_Skip_clicked();
    void on_Cancel_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildForm();
    // True for an https address with a host: the only kind Download opens.
    bool downloadAllowed() const;

    QLabel* label;
    QTextEdit* historyText;
    QPushButton* Download;
    QPushButton* Skip;
    QPushButton* Cancel;

    QNetworkAccessManager* network;
    QString latestVersion;
    QString downloadAddress;
    QString history;
    QString instructions;
    QString runningVersion;
    QString skippedVersion;  // as read at construction
    QElapsedTimer requestTime;  // invalid until the first request
    QNetworkReply* pendingReply = nullptr;
};
