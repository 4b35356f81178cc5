// The archive upload dialog: transcodes a recording or the files of a
// playlist into one temporary file (AAC-HE, MP2 with or without
// broadcast-WAVE wrapping, or 16-bit WAVE at 48 kHz) and sends it with its
// metadata to a broadcast archive's XML web service over HTTPS: log-in with
// the device id and Basic authorisation, definitions that fill the choice
// boxes, history, then transaction id, chunks of at most 16384 bytes and the
// registration document.
//
// Threads: GUI thread only; every reply of the dialog's network manager
// arrives in replyFinished. Transcoding runs synchronously and processes
// events between blocks, so Stop and replies are handled meanwhile.
// Lifetime: made once by its owner (the main window) and kept; destruction
// aborts every pending request and deletes a temporary file of a send.
// Certificates are always verified and the base address must be https.
// Requests speak HTTP/1.1, so that the chunks follow one another on one
// kept-alive connection; redirects are not followed, and any answer but a
// success status fails the step it belongs to.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QRect>
#include <QSslError>
#include <QString>

#include <memory>
#include <vector>

#include "initpublish.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;

// States of an archive send.
enum WztState : int { WZT_IDLE = 0, WZT_CONVERTING = 1, WZT_UPLOADING = 2, WZT_REGISTERING = 3 };

class uploadWZT : public QDialog {
    Q_OBJECT
public:
    // Largest number of file bytes in one upload request.
    static constexpr qint64 kChunkBytes = 16384;

    explicit uploadWZT(QWidget* parent = nullptr);
    ~uploadWZT() override;

    int state() const { return m_state; }
    QString deviceId() const { return m_deviceId; }
    QString loginId() const { return m_loginId; }
    QString duration() const { return m_duration; }
    QString dateOfRecording() const { return m_dateOfRecording; }
    QString temporaryPath() const { return m_temporaryFile.fileName(); }
    int sourceCount() const { return static_cast<int>(m_files.size()); }
    // The registration document of the current metadata (as sent).
    QString registrationDocument() const;

    // Sends an already rendered file (which the send deletes at its end)
    // under uploadName, skipping the transcoding: for drivers and tests.
    void sendRenderedFile(const QString& path, const QString& uploadName);

signals:
    void GetUploadCredentials(QString* user, QString* password);
    void ChooseNewFile();
    void hideme();
    // Every text put into the status line (for drivers without a screen).
    void statusChanged(const QString& text);

public slots:
    void on_bwf_toggled(bool on);
    void on_codec_activated(int index);
    void on_Exit_clicked();
    void on_Send_clicked();
    void on_Stop_clicked();
    void updateWithJSON(const QJsonObject& config);
    void reLogIn();
    void init(QString path);
    void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void replyFinished(QNetworkReply* reply);
    void on_tabWidgetWZT_currentChanged(int index);
    void on_title_editingFinished();
    void on_source_editingFinished();
    void on_city_editingFinished();
    void on_informat_editingFinished();
    void on_filename_clicked();
    void on_replicators_itemSelectionChanged();
    void on_ClearTable_clicked();
    void retranslate();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildForm();
    void getFields();
    void CheckSendEnable();
    void insending_ui(bool sending);
    void sendingForm();
    void idleForm();
    void setStatus(const QString& text);
    void login();
    bool baseUsable() const;
    QNetworkRequest serviceRequest(const QString& path, const char* contentType) const;
    QNetworkReply* get(const QString& path);
    void getDefiniton(const QString& field, const QString& selector);
    void getUploadHistory();
    void requestTransactionId();
    // Starts sending the chunks; false when the upload did not start and the
    // send is left for the caller to end.
    bool startUpload();
    // Sends the next chunk; false when it can not be read (the send has ended).
    bool postChunk();
    void registerUpload();
    void addXMLMeta(QString* xml, const QString& name, const QString& value) const;
    void endSendWithFailure(const QString& text);
    void handleLogin(QNetworkReply* reply);
    bool handleDefinitions(QNetworkReply* reply);
    void handleHistory(QNetworkReply* reply);
    void handleTransaction(QNetworkReply* reply);
    bool handleChunk(QNetworkReply* reply);
    void handleRegistration(QNetworkReply* reply);
    void releaseSources();
    void removeTemporaryFile();

    // Form.
    QTabWidget* tabWidgetWZT = nullptr;
    QFrame* frame_1 = nullptr;
    QFrame* frame_3 = nullptr;
    QFrame* frame_4 = nullptr;
    QLabel* label_filename = nullptr;
    QPushButton* filename = nullptr;
    QLabel* label_table = nullptr;
    QComboBox* tables = nullptr;
    QLabel* label = nullptr;
    QTreeWidget* replicators = nullptr;
    QPushButton* ClearTable = nullptr;
    QLabel* label_zt = nullptr;
    QTreeWidget* Zieltabelle = nullptr;
    QLabel *label_title = nullptr, *label_source = nullptr, *label_city = nullptr, *label_type = nullptr;
    QLabel *label_theme = nullptr, *label_language = nullptr, *label_informat = nullptr, *label_department = nullptr;
    QLabel *label_owner = nullptr, *label_editor = nullptr, *label_priority = nullptr, *codec_label = nullptr;
    QLabel *bitrate_label = nullptr, *description_label = nullptr;
    QLineEdit *title = nullptr, *source = nullptr, *city = nullptr, *informat = nullptr, *owner = nullptr,
              *editor = nullptr;
    QComboBox *types = nullptr, *themes = nullptr, *language = nullptr, *department = nullptr, *priority = nullptr,
              *codec = nullptr, *bitrate = nullptr;
    QCheckBox *vsat = nullptr, *bwf = nullptr;
    QPlainTextEdit* description = nullptr;
    QLabel* statustext = nullptr;
    QPushButton *Exit = nullptr, *Stop = nullptr, *Send = nullptr;
    QProgressBar* progressBar = nullptr;
    QTreeWidget* History = nullptr;

    // Transcoding.
    QString m_temporaryFolder;
    initpublish m_setup{};
    std::vector<FileToPublish> m_files;

    // Metadata (the working copy of the settings).
    QString m_fileName, m_reference, m_id, m_author, m_description, m_table, m_type, m_theme, m_language,
        m_priority, m_department, m_city, m_source, m_informat, m_editor, m_owner, m_title, m_dateOfRecording,
        m_duration, m_replicatorTargets, m_targetTable;
    bool m_vsat = false;
    int m_codec = 0;
    int m_bitrate = 0;
    bool m_bwf = false;
    int m_state = WZT_IDLE;
    QRect m_geometry;
    // Set while the replicator rules change the selection themselves.
    bool m_guard = false;

    // Network.
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QNetworkReply* m_loginReply = nullptr;
    QNetworkReply* m_historyReply = nullptr;
    QNetworkReply* m_definitionsReply = nullptr;
    QNetworkReply* m_transactionReply = nullptr;
    QNetworkReply* m_chunkReply = nullptr;
    QNetworkReply* m_registrationReply = nullptr;
    QString m_definitionsField;
    QString m_baseUrl;
    QString m_namespace;
    QString m_deviceId;
    QString m_loginId;
    QString m_loginValidUntil;
    QString m_transactionId;
    QString m_replicator;
    QFile m_temporaryFile;
    QString m_uploadName;
    // Size of the file being sent, taken once when the upload starts.
    qint64 m_uploadBytes = 0;
    qint64 m_bytesSent = 0;
    // When the progress bar last moved during the chunks.
    QElapsedTimer m_progressShown;
    // What every chunk request of a send shares (address, agent, type,
    // name, TLS); made once when the upload starts.
    QNetworkRequest m_chunkRequest;
    QByteArray m_xmlBody;
    QBuffer m_xmlDevice;
    QString m_certificateErrors;
};
