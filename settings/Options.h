// The settings dialog, which is also the settings model of the whole
// program. One instance lives as long as the main window (its parent). The
// constructor reads every setting into the members below (named after their
// keys), migrates older keys, forces the features this program does not
// offer and removes obsolete keys; OK copies the controls into the members,
// writes every key and emits NewOptions(), after which the main window
// applies the members to the rest of the program. Other parts read the
// members directly.
//
// Credential encryption (static, usable without a dialog): the key store of
// the platform object first; when that gives nothing (portable mode or a
// key-store failure) the keyed scrambler under the machine key, the Base64
// text of the 16-byte machine id. The machine-key form is obfuscation, not
// protection: anyone who knows the machine id can open it. It stays for
// portable mode, for a key store that does not work on this machine and for
// values stored that way earlier; while the key store refuses its key file
// (others may read it, another user owns it, a link, damaged) nothing is
// enciphered in that form: the user is told once what is wrong and how to
// mend it, and encrypt gives nothing.
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class OptionsForm;
class QLineEdit;
class QSettings;
class cryptAES;

class Options : public QDialog {
    Q_OBJECT
public:
    explicit Options(QWidget* parent = nullptr);
    ~Options() override;

    // The stored form of data: key-store text, or else the machine-key form
    // (Base64 with padding when base64, raw otherwise); empty for empty data
    // or when nothing could encipher it.
    static QByteArray encrypt(const QByteArray& data, bool base64);
    // The plain bytes of either stored form (the machine-key form cut at its
    // first NUL); empty when it cannot be opened. Sets resaveIniSettings when
    // only the machine key opened it although the key store works.
    static QByteArray decrypt(const QByteArray& data, bool base64);
    // The same for texts: UTF-8 in, the stored form as Latin-1 text out.
    static QString encrypt(const QString& text);
    static QString decrypt(const QString& text);

    // Stored credentials should be written again (now in key-store form).
    static bool resaveIniSettings;

    // Stores text under key in its stored form. A text that cannot be
    // enciphered (the key store refuses its key file) leaves what the key
    // holds: false.
    static bool storeCredential(QSettings& store, const QString& key, const QString& text);
    // How a refused key file is told (once a run): by default a message box
    // that does not block. Setting a notice (a driver, a test) tells it
    // again from then on.
    using KeyFileNotice = std::function<void(const QString& title, const QString& text)>;
    static void setKeyFileNotice(KeyFileNotice notice);

    // The page index of the Recording page (-1: not in the dialog), of the
    // Network page (always -1).
    int ixTabRecording() const;
    int ixTabNetWork() const { return -1; }
    QString recordinglocation() const;
    void setRecordinglocation(QString& folder);
    // The instance tag colour: none in this program.
    QString EmberTagColor() const { return QString(); }
    void changeEmberName(const QString& name, int groupTag);

    // ---- The model (members named after their keys) ----
    QRect Geometry;
    QString ConfigLoaded;
    int ThemeStyle = 1;
    int DisplayTheme = 1;
    int Language = 0;
    bool AutoCheckUpdates = true;
    bool ConfigOn = false;
    bool DifferentiateWithoutColor = false;
    bool EnablePhoneUI = false;

    bool XTalkCompensation = false;
    bool ScreenProxLock = true;
    bool ShowConnectionQuality = true;
    bool ShowCPUinfo = false;
    bool ButtonGuard = false;
    bool MicSliderLock = false;
    bool MicMuteNotCue = false;
    bool MicFaderAsLevel = false;
    bool ShowClock = false;
    bool GuestNotificationOn = false;
    int SilenceDetectLevel = -80;
    bool PoroDIntegrationOn = false;

    QString DefaultUser;
    QString DefaultPassword;
    QString DefaultSipServer;
    QString SipDisplayname;
    QString VexaUser;
    QString VexaPassword;
    QString VexaDisplayname;
    QString RTPPort;
    int EnableIPV6 = 0;
    int SipTransport = 0;
    int SipSessiontimer = 0;
    int SipDscp = 34;
    int RtpDscp = 34;
    int RtpTimeOut = 5;
    int RtpTimeOutAlarm = 0;
    int SipAnswerTimout = 20;
    bool ShowSipDisplayName = true;
    bool AutoAnswer = false;
    bool SipRingtone = true;
    QString RingtonePath;
    bool AutoDND = false;
    bool AutoCallForward = false;
    QString CFNumber;
    QString CFNumberOff;
    int Nic = -1;
    int ExtraIDOn = 0;
    int StationsNrMax = 5;
    bool AutoConnectAtStartup = false;
    bool SipPlusOn = false;
    bool PresenceOn = false;
    bool SipMessagesOn = false;
    QStringList ShortMessages;
    // Extra SIP identity texts (name,server,display name,user,password in
    // the local 8-bit encoding) for the controller; empty while ExtraIDOn is 0.
    QList<QByteArray> ExtraIdentities;

    QString DefaultRecordingFolder;
    int ReturnStreamRecording = 0;
    int RecordNrChannels = 0;
    int RecordNrBits = 16;
    bool AutoRecordOn = false;
    bool AutoLoadRecording = true;
    bool AutoPlayFile = false;
    int FadeType = 0;
    int onLeavingEditor = 2;

    // Phone-book credentials, deciphered.
    QString pbURL;
    QString pbUser;
    QString pbPassword;
    bool pbAutoLoad = false;
    QString pbFixedURL;
    QString pbFixedUser;
    QString pbFixedPassword;
    bool pbFixedAutoLoad = false;
    QString PendingPhonebookReload;

    bool FTPOn = false;
    QString FTPOrganisation;
    QString FTPCountry;
    QString FTPReporter;
    // The Default upload server (user and password plain).
    QString FTPURL;
    QString FTPDirectory;
    QString FTPUser;
    QString FTPPassword;
    QString& defaultFtpURL = FTPURL;
    QString& defaultFtpDirectory = FTPDirectory;
    QString& defaultFtpUser = FTPUser;
    QString& defaultFtpPassword = FTPPassword;
    int StoryOutput = 0;
    QString StoryCloud;
    QString StoryAuthor;
    QString StoryOrganisation;
    bool STORYOn = false;
    bool WZTOn = false;
    QString WZTURL;
    QString WZTUser;
    QString WZTPassword;
    QString Reporter;
    QString Organisation;
    bool WZTDisabled = true;

    int LoggingLevel = 0;
    int LoggingDays = 0;
    QString LogDir;
    QString EmberName;
    int EmberPort = 0;
    bool EmberNameAsTitle = false;
    bool EmberNameAsTag = false;
    int EmberGroupTag = 0;
    int AutoGrid = 0;

    // The interface index read from "Options/Nic" at construction.
    int storedNic = -1;
    // The extra identity and the upload server the fields show (-1: none).
    int currentIdentity = -1;
    int currentServer = -1;

signals:
    void NewOptions();
    void SetXTalkCompensation(bool);
    void CheckForUpdates();
    void reloadConfig();
    void signalBackupData(QString);
    void signalRestoreData(QString);
    void NewPbURL(QString);
    void hideme();

public slots:
    void on_OK_clicked();
    void on_Cancel_clicked();
    void on_tabWidget_currentChanged(int index);

    // The user and password for a phone-book address (reached over a direct
    // connection): the provisioned built-in pair for the built-in address
    // (an empty built-in address matches nothing), the stored pair for an
    // empty address or pbURL, the fixed pair for pbFixedURL; any other
    // address leaves both as they are, and so does a null pointer.
    void GetPhonebookCredentials(QString& url, QString* user, QString* password);
    // For each non-null pointer: a non-empty text is a stored credential and
    // is replaced by its plain text; an empty one gets FTPUser / FTPPassword.
    void GetFTPUploadCredentials(QString* user, QString* password);
    // Copies the archive-upload pair (no connection in this program).
    void GetUploadCredentials(QString* user, QString* password);

    void showTab(int index, QString text);
    void retranslate();
    // Adds or removes the SIP page by the controller's protocol set and
    // removes the pages this program does not offer.
    void SetUIforPlugins();
    void NewDefaultFolder(QString folder);

    // Show and hide switches.
    void on_AutoCallForward_toggled(bool on);
    void on_FTP_toggled(bool on);
    void on_WZT_toggled(bool on);
    void on_STORY_on_toggled(bool on);
    void on_presence_toggled(bool on);
    void on_checkSipPlus_toggled(bool on);
    void on_sipmessages_toggled(bool on);
    void on_enableWebview_toggled(bool on);
    void on_enablePrompter_toggled(bool on);
    void on_enableSoundBites_toggled(bool on);
    void on_extra_id_on_clicked(bool on);
    void on_checkMXlocal_clicked();
    void on_checkMXremote_clicked();

    void on_ChooseLocation_Log_clicked();
    void on_ChooseLocation_clicked();
    void on_StoryDir_clicked();
    void on_LoadPhonebook_clicked();
    void on_autoloadrec_clicked(bool) {}
    void on_autoplayfile_clicked(bool) {}
    void on_playRingTone_clicked() {}
    void on_SelectEmberTagColor() {}
    void FillRingTones() {}
    void on_BackupData_clicked();
    void on_RestoreData_clicked();
    void on_update_config_clicked();
    void doBackupData(QString path);
    void doRestoreData(QString path);

    // Remote configuration (see RemoteConfig.cpp). A configuration document
    // applies only while ConfigOn is set (or the document sets it); its
    // "_pw" values are opened with configCipher.
    void updateWithJSON(QJsonObject document);
    void updateWithJSON_GlobalData(QJsonObject document);
    // A "sip_creds" link with user=USER@SERVER and pw=PASSWORD replaces the
    // SIP account, unasked (askSipLink asks first). The link is never
    // logged.
    void setDefaultSIPfromURI(QString link);

    void on_RecordingFormatChanged();
    void on_RecordingComboChanged(int index);

    // Extra SIP identities.
    void on_extra_ids_currentIndexChanged(int newindex);
    void on_add_id_clicked();
    void on_remove_id_clicked();
    void on_extra_id_name_textEdited(const QString& text);

    // Upload server list.
    void on_servers_currentIndexChanged(int index);
    void on_newServer_clicked();
    void on_removeServer_clicked();
    void on_FTPservername_editingFinished();
    void on_FTPservername_textEdited(const QString& text);

    // Network interface chooser.
    void on_nic_combo_activated(int index);

public:
    // Backup and restore of the settings store (see SettingsBackup.cpp).
    // BackupSettings writes every key of zuze into an INI file at iniPath,
    // credentials opened and scrambled with password, the home folder as
    // "%userprofile%"; false for an empty password, an empty store or a
    // write error. RestoreSettings converts the INI file back and replaces
    // the content of zuze with it; false (zuze unchanged) when the file has
    // no keys or the store cannot be written (the old content is put back).
    bool BackupSettings(QSettings* zuze, QString iniPath, QString password);
    bool RestoreSettings(QString iniPath, QSettings* zuze, QString password);

    // The account a "sip_creds" link would set, "USER@SERVER" (never the
    // password); empty for a link that sets none.
    static QString sipLinkAccount(QString link);
    // Asks whether the account of a "sip_creds" link replaces the SIP
    // account, in a question box that holds nothing (the program runs on
    // while it is open), and replaces it when the user agrees. answered is
    // called once the question is over, at once when the link sets no
    // account. Someone else's link must not take the account over unasked.
    void askSipLink(const QString& link, std::function<void()> answered);

    // Rebuilders, also reached by the remote configuration.
    void initSIPIdentitiesList();
    void saveSIPIdentities();
    QString decryptCSV(QString stored);
    void initFTPServerList();
    void getFTPServers();
    void initNICList();
    void updateNicInfo();

    // The form, for the shell and for tests.
    OptionsForm* form() const { return ui.get(); }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void readSettings();
    void readPhonebookCredentials();
    QString readCredential(const char* key);
    void writeCredential(const char* key, const QString& value, const QLineEdit* field);
    void resaveCredentials();
    void fillLanguages();
    void chooseFolder(QLineEdit* field, const QString& caption);
    void validateRecordingFolder(const QString& folder);
    void addStationsItems();

    bool applyRecordingLocation(const QString& text);

    std::unique_ptr<OptionsForm> ui;
    // Opens the "_pw" values of remote configuration documents.
    std::unique_ptr<cryptAES> configCipher;
    // Credential keys whose stored text no key opened: left as stored
    // unless their field is edited.
    QSet<QString> unreadableKeys;
};
