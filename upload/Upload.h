// The FTP upload dialog: transcodes a recording, a rendered file or the
// files of a playlist into one temporary file (AAC-HE, MP2 with or without
// broadcast-WAVE wrapping, or 16-bit WAVE at 48 kHz) and sends it to an FTP,
// FTPES or SFTP server as a transfer task that it polls once a second.
//
// Threads: GUI thread only. Transcoding runs synchronously there and keeps
// the window alive by processing events between blocks; the transfer runs
// on the task's worker thread and reaches the dialog by queued signals.
// Lifetime: made once by the main window (its parent) and kept; destroying
// it during a transfer cancels the transfer and waits for the worker.
#pragma once

#include <QDialog>
#include <QFile>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

#include "initpublish.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TransferTask;

// States of a send.
enum UploadState : int { UPLOAD_IDLE = 0, UPLOAD_CONVERTING = 1, UPLOAD_SENDING = 2 };

class Upload : public QDialog {
    Q_OBJECT
public:
    explicit Upload(QWidget* parent = nullptr);
    ~Upload() override;

    int state() const { return m_state; }
    // The file name and remote file name of the current or last send.
    QString fileName() const { return m_fileName; }
    QString remoteFileName() const { return m_remoteFileName; }
    QString temporaryPath() const { return m_temporaryFile.fileName(); }
    // The upload URL of the current or last send; its password is never
    // shown or logged (see displayUrl()).
    const QUrl& uploadUrl() const { return m_uploadUrl; }
    // The upload URL without user name and password.
    QString displayUrl() const;
    int sourceCount() const { return static_cast<int>(m_files.size()); }

signals:
    void GetUploadCredentials(QString* user, QString* password);
    void hideme();
    // Every text put into the status label (for drivers without a screen).
    void statusChanged(const QString& text);

public slots:
    void init(QString path);
    void on_Send_clicked();
    void on_Stop_clicked();
    void on_Exit_clicked();
    void on_server_activated(int index);
    void on_codec_activated(int index);
    void on_bwf_toggled(bool checked);
    void finished();
    void retranslate();
    void ckupdate();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildForm();
    void getFields();
    bool convertAudioFile(int codec);
    void connectAndSend();
    void releaseSources();
    void addSourceRecord(const QString& path);
    void parseSources();
    void updateSendEnabled();
    void setStatus(const QString& text);
    void endWithFailure(const QString& text);

    // Form.
    QLineEdit* filename = nullptr;
    QLabel* server_label = nullptr;
    QComboBox* server = nullptr;
    QComboBox* codec = nullptr;
    QComboBox* bitrate = nullptr;
    QCheckBox* bwf = nullptr;
    QLabel* reporter_label = nullptr;
    QLineEdit* reporter = nullptr;
    QLabel* description_label = nullptr;
    QPlainTextEdit* description = nullptr;
    QLabel* country_label = nullptr;
    QLineEdit* country = nullptr;
    QLabel* organisation_label = nullptr;
    QLineEdit* organisation = nullptr;
    QLabel* department_label = nullptr;
    QComboBox* department = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_11 = nullptr;
    QLabel* label_12 = nullptr;
    QLabel* statustext = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* Exit = nullptr;
    QPushButton* Stop = nullptr;
    QPushButton* Send = nullptr;

    QTimer* m_pollTimer = nullptr;
    initpublish m_setup{};
    std::vector<FileToPublish> m_files;
    QString m_fileName;
    QString m_serverUrl;
    QString m_country, m_organisation, m_reporter, m_department, m_description;
    int m_codec = 0;
    int m_bitrate = 0;
    bool m_bwf = false;
    QFile m_temporaryFile;
    QUrl m_uploadUrl;
    QString m_remoteFileName;
    QString m_ftpDirectory;
    QString m_temporaryFolder;
    int m_state = UPLOAD_IDLE;
    QRect m_geometry;
    // The running transfer; reset first on destruction (cancels and joins).
    std::unique_ptr<TransferTask> m_task;
};
