// The program's top object and only top-level window. Builds the engine
// controller, opens the settings store and the data folder, sets fonts,
// geometry and the menus, creates the long-lived dialogs, applies the
// settings, shows a logo screen in a stacked widget and completes start-up
// from the event loop (phone books loaded, pending link handled). Shows and
// hides every dialog (the dialog stack) and pushes the settings into the
// objects that use them.
// Threads: GUI thread only. Lifetime: one instance, built by main after
// initAesCloak and destroyed when the event loop has returned; it owns every
// dialog it creates (deleted in a fixed order by the destructor), the
// settings store and, as a Qt child, the controller.
#pragma once

#include <QMainWindow>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QTranslator>
#include <memory>

#include "MainWindowForm.h"
#include "PromptQueue.h"

class ZuzeWindow;

class QMenu;
class QStackedWidget;
class QKeyEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDragLeaveEvent;
class QDropEvent;
class QLocalServer;
class ConfigFetcher;
class Options;
class about;
class asktocall;
class callwarning;
class chooseaudioio;
class choosename;
class phonebookIO;
class addstation;
class ChooseURL;
class choosestation;
struct StationProfile;
class stationpincode;
class swupdate;
class Upload;
class uploadWZT;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window built first (null before).
    static MainWindow* instance();

    // Objects for the slots and tests; null while not created.
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* phonebookMenu() const { return m_phonebookMenu; }
    QMenu* toolsMenu() const { return m_toolsMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QStackedWidget* stack() const { return m_stack; }
    const MainWindowForm& form() const { return ui; }
    about* aboutBox() const { return m_about; }
    chooseaudioio* audioIO() const { return m_audioIO; }
    swupdate* updateCheck() const { return m_swUpdate; }
    choosename* namePrompt() const { return m_chooseName; }
    asktocall* callPrompt() const { return m_askToCall; }
    phonebookIO* phonebooks() const { return m_phonebooks; }
    Upload* upload() const { return m_upload; }
    uploadWZT* archiveUpload() const { return m_wztUpload; }
    choosestation* chooser() const { return m_chooseStation; }
    addstation* stationEditor() const { return m_addStation; }
    // The phone-book address dialog while it exists.
    ChooseURL* addressDialog() const;
    Options* options() const { return m_options; }
    ConfigFetcher* configFetcher() const { return m_configFetcher; }
    bool starting() const { return m_starting; }
    QString pendingUri() const { return m_pendingUri; }

    // The text of a style sheet resource or file (Latin-1); empty when path
    // is empty or cannot be read.
    static QString loadStyleSheet(const QString& path);

    // Pushes the settings into the objects that use them (those that exist).
    void SetOptions();
    // Joins the console to the controller, the phone books and the window.
    void connectConsole();
    // The options the console keeps, pushed into it.
    void pushConsoleOptions();

signals:
    // A link or file handed over (by the platform or the command line),
    // announced just before the window acts on it: kind is "phonebook" (a
    // phone-book address, about to be loaded) or "import" (a local file,
    // sent just before the import question).
    void handOverRequested(QString kind, QString text);

public slots:
    void NewOptions();
    void ActivateMe();
    void availableGeometryChanged(const QRect&) {}
    void showExpanded() { show(); }

    // Dialog stack.
    void ShowDialog(QDialog* wid, bool istool);
    void hideDialog(QDialog* wid, bool backToMain);
    void ChooseStations();
    void HideChooseStation();
    void SelectAudioIO();
    void HideAudioIO();
    void ShowAboutWindow();
    void ShowZuzeWindow();
    void ShowOptions();
    void ShowOptions(int tab);
    void ShowOptions(int tab, QString object);
    void HideOptions();
    void HideSWUpdate();
    void HideChooseName();
    void HideAskToCall();
    void ActivateMainWindow();
    void ShowEditor();
    void HideEditor();
    void ShowFTP();
    void OpenFTP(QString file, int update);
    void HideFTPUpload();
    // The archive upload dialog, made on first use while the archive upload
    // is switched on; update 0 shows it with file, any other update only
    // gives an existing dialog the file.
    void OpenWZT(QString file, int update);
    void HideWZTUpload();
    void AddStation();
    void EditStation(StationProfile* profile, int pb, int n);
    void HideAddStation();
    void FileForPlaying();
    void FileForRecording();
    void Pickup(QString name);
    void AskToCall(QString name, QString button);
    // The incoming-call notice the platform reports: shown with text (made
    // on first use, kept for later calls), or taken down.
    void showCallNotice(QString text);
    void hideCallNotice();
    bool CheckStationPinCode(QString name, QString seed, QString icon);
    bool ChooseName(const QObject* receiver, const char* member, QString title, QString label, QString comment,
                    QString Name, QString format);
    void enableMenus(bool enable);
    void ZuzeActive(bool on);
    void DefaultRecordingFolderError(QString dir);

    // Links and files handed over by the application object or the
    // command line; stored while starting, passed on afterwards.
    void newURL(QString url);
    void NewPhonebookURL(QString url);
    void openDropFile(QUrl url);
    void PhonebookFromFile();
    // Backup and restore of settings and phone books, each after a
    // password prompt (one question at a time, see PromptQueue); a restore
    // ends the program after its box.
    void doBackupData(QString filename);
    void doRestoreData(QString filename);
    // Adding a phone book from an address: the address dialog (filled with
    // url; empty from the menu), the load of what it sends or was handed
    // over (NewPhonebookURL: one load at a time, queued like the questions;
    // success is reported only for loads started here) and its end.
    void PhonebookFromInternet(QString url);
    void PhonebookFromInternetMenu();
    void PhonebookFromInternetOk();
    void HideChooseURL();

    // Single-instance messages and the link dispatch: a second start's
    // message, read without blocking, is taken as the pending link (nothing
    // sent brings the window to the front); doURI runs the pending link only
    // while the controller is idle (else drops it); onReceiveIntentInfo acts
    // on a link or file by its form.
    void receiveICPMessage(const QByteArray& message);
    bool CheckCommandLine(const QList<QByteArray>& arguments);
    void doURI();
    void onReceiveIntentInfo(QString uri);
    // "disconnect" ends the connection; nothing connects this.
    void receiveCommand(QString command);

    // Slots that do nothing in this program.
    void ShowWZT() {}
    void ShowSTORY() {}
    void SelectVideoIO() {}
    void HostInviteGuest() {}
    void HostMixingConsole() {}
    void HostManager() {}
    void HostLogging() {}
    void SettingsClicked(QRect) {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent*) override {}
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setupStoreAndDataFolder();
    void restoreGeometry();
    void createMenus();
    void lookUpProxies();
    void completeStartup();
    // Runs what arrived while starting: a phone-book address is loaded, any
    // other link goes to doURI.
    void routeCommandLine();
    void returnToMain();
    // After an upload dialog is hidden: the editor when it is open, else
    // the main window.
    void backFromUpload();
    // Creates the station editor once, wired to the phone-book set.
    void makeStationEditor();

    // Applies theme style style (0 light, positive dark, negative follow
    // the system) unless it is the one applied last. A change between
    // light and dark sets the windows' texts again, for the texts whose
    // colours follow the style (ThemedText.h).
    void nightMode(int style);
    // Switches the interface language (a QLocale::Language; 0 the
    // system's) unless it is the current one, and retranslates the windows.
    void retranslate(int language);
    // Installs the program's and Qt's translations of language; a missing
    // program translation is reported (unless the language is the
    // system's) and leaves English.
    void loadLanguage(QLocale::Language language);
    // Removes and deletes both installed translations.
    void clearTranslation();
    void translateMenu();
    // Sets again the texts whose colours follow the style (ThemedText.h):
    // the settings' and the archive upload's required marks, the editor's
    // level link.
    void recolourTexts();
    // The hand-over code's start, in one place.
    void startLocalServer();
    // The requests behind doBackupData, doRestoreData, the import of a
    // handed-over file, a SIP account link and NewPhonebookURL, run in turn
    // by m_prompts; a phone-book load ends its turn in phonebookLoadEnded.
    void backupData(const QString& filename);
    void restoreData(const QString& filename);
    void importFile(const QString& file);
    void askSipAccountLink(const QString& link, PromptQueue::Done done);
    void loadPhonebook(const QString& address, PromptQueue::Done done);
    void phonebookLoadEnded(bool failed);
    // Recording, playing, or in a call with the call button on, server mode
    // or receive-always set.
    static bool controllerBusy();
    // A handed-over question that waited is dropped like a link when its
    // turn comes while the controller is busy: true then (logged, what
    // names it).
    static bool droppedAsBusy(const char* what);

    bool m_starting = true;
    QString m_pendingUri;
    QString m_pendingKind;
    QRect m_geometry;
    about* m_about = nullptr;
    // The station chooser; it owns the phone-book set (m_phonebooks).
    choosestation* m_chooseStation = nullptr;
    phonebookIO* m_phonebooks = nullptr;
    addstation* m_addStation = nullptr;
    chooseaudioio* m_audioIO = nullptr;
    QStackedWidget* m_stack = nullptr;
    MainWindowForm ui;
    Options* m_options = nullptr;
    ConfigFetcher* m_configFetcher = nullptr;  // child
    swupdate* m_swUpdate = nullptr;
    choosename* m_chooseName = nullptr;
    class Edit* m_editor = nullptr;  // only while shown
    asktocall* m_askToCall = nullptr;
    std::unique_ptr<callwarning> m_callNotice;
    QPointer<ChooseURL> m_chooseURL;  // child; made on demand, gone when hidden
    // Ends the queue's turn of the phone-book load running, while one runs.
    PromptQueue::Done m_phonebookLoadDone;
    // Made on first use with the window as parent; deleted explicitly by the
    // destructor while the settings store still exists.
    Upload* m_upload = nullptr;
    // Made the same way, only while the archive upload is switched on.
    uploadWZT* m_wztUpload = nullptr;
    stationpincode* m_pinCode = nullptr;
    QLocalServer* m_localServer = nullptr;
    ZuzeWindow* m_consolePage = nullptr;  // page 0 of the stack, which owns it
    QPalette m_startPalette;
    // The menu bar: File (phone books, play and record files, Exit), Tools
    // (stations, audio I/O, settings, editor, upload) and Help (About).
    QMenu* m_fileMenu = nullptr;
    QMenu* m_phonebookMenu = nullptr;  // in the File menu
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    int m_themeStyle = -1;
    int m_language = QLocale::English;
    std::unique_ptr<QTranslator> m_translator;    // installed while set
    std::unique_ptr<QTranslator> m_qtTranslator;  // installed while set
    bool m_pinCheckRunning = false;
    PromptQueue m_prompts{this};
};
