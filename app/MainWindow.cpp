#include "MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocalServer>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QScreen>
#include <QSettings>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>

#include "AesCloak.h"
#include "AppOSX.h"
#include "CZuzeLib.h"
#include "CenterBox.h"
#include "ChooseURL.h"
#include "ConfigFetcher.h"
#include "DataFolder.h"
#include "Edit.h"
#include "NetworkProxy.h"
#include "Options.h"
#include "PortableMode.h"
#include "ProgramVersion.h"
#include "SettingsKeys.h"
#include "ShellGlobals.h"
#include "ShellKeys.h"
#include "UserAgents.h"
#include "about.h"
#include "asktocall.h"
#include "callwarning.h"
#include "addstation.h"
#include "chooseaudioio.h"
#include "choosestation.h"
#include "choosename.h"
#include "commandline.h"
#include "inipath.h"
#include "inisettings.h"
#include "phonebookIO.h"
#include "ZuzeWindow.h"
#include "stationpincode.h"
#include "swupdate.h"
#include "Upload.h"
#include "uploadWZT.h"
#include "xplatform.h"

namespace {
// The form's size, which is also the window's fixed size.
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 480;
constexpr int kFontPixelSize = 13;
constexpr int kMicAccessDelayMs = 1000;
const char kFontFamily[] = "DejaVu Sans";
const char kLogoScreenSheet[] = "QStackedWidget { border-image: url(:/LogoScreen); background-color: black; }";
}  // namespace

MainWindow* MainWindow::instance() { return static_winprt; }

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    m_startPalette = QApplication::palette();
    if (!static_winprt) static_winprt = this;

    ControlZuzeLib = new CZuzeLib(this);
    ControlZuzeLib->setMessageHook(ShowErrorBox);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::availableGeometryChanged, this, &MainWindow::availableGeometryChanged);

    inisettings = nullptr;
    MakeUserAgents();
    startLocalServer();
    setAcceptDrops(true);

    m_language = 75;
    platform.mainWindow = this;

    setupStoreAndDataFolder();

    setWindowFlags((windowFlags() & Qt::WindowType_Mask) | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    QDir::addSearchPath(QStringLiteral("product"), QStringLiteral(":/"));

    ui.setupUi(this);
    setFixedSize(minimumSize());

    QFont font = QApplication::font();
    font.setFamily(QString::fromLatin1(kFontFamily));
    font.setPixelSize(kFontPixelSize);
    fontsize = float(kFontPixelSize);
    QApplication::setFont(font);
    menuBar()->setFont(font);

    setWindowTitle(QString::fromLatin1(kProductName));
    restoreGeometry();
    createMenus();
    lookUpProxies();

    m_about = new about(nullptr);
    connect(m_about, &about::SwitchToZuze, this, &MainWindow::ShowZuzeWindow);
    m_audioIO = new chooseaudioio(this);
    connect(m_audioIO, &chooseaudioio::hideme, this, &MainWindow::HideAudioIO);
    m_options = new Options(this);
    connect(m_options, &Options::NewOptions, this, &MainWindow::NewOptions);
    connect(m_options, &Options::hideme, this, &MainWindow::HideOptions, Qt::QueuedConnection);
    connect(m_options, &Options::NewPbURL, this, &MainWindow::NewPhonebookURL, Qt::QueuedConnection);
    connect(m_options, &Options::signalBackupData, this, &MainWindow::doBackupData, Qt::QueuedConnection);
    connect(m_options, &Options::signalRestoreData, this, &MainWindow::doRestoreData, Qt::QueuedConnection);

    SetOptions();
    CheckCommandLine(commandline);

    // The editor's entry is offered: recordings are edited from the menu.
    ui.actionFTP->setVisible(m_options->FTPOn);
    ui.actionWZT->setVisible(m_options->WZTOn);
    ui.actionSTORY->setVisible(m_options->STORYOn);
    ui.actionWZT->setText(QStringLiteral("VedaMailbox"));
    ui.actionWZT->setShortcut(QKeySequence(QStringLiteral("D")));

    // The station chooser owns the phone-book set.
    m_chooseStation = new choosestation(this);
    m_phonebooks = m_chooseStation->phonebooks();
    connect(m_chooseStation, &choosestation::PhonebookFromInternet, this, &MainWindow::PhonebookFromInternet);
    connect(ControlZuzeLib, SIGNAL(displayPresence(presence*, int)), m_chooseStation,
            SLOT(displayPresence(presence*, int)), Qt::DirectConnection);
    connect(m_chooseStation, &choosestation::EditStation, this, &MainWindow::EditStation);
    connect(m_chooseStation, &choosestation::AddNewStation, this, &MainWindow::AddStation);
    connect(m_chooseStation, &choosestation::AddFromFile, this, &MainWindow::PhonebookFromFile);
    connect(m_chooseStation, &choosestation::hideme, this, &MainWindow::HideChooseStation, Qt::QueuedConnection);
    connect(ControlZuzeLib, &CZuzeLib::getSubscriptionNames, m_chooseStation, &choosestation::getSubscriptionNames,
            Qt::DirectConnection);
    connect(m_phonebooks, &phonebookIO::AskToCall, this, &MainWindow::AskToCall);
    connect(m_phonebooks, &phonebookIO::GetPhonebookCredentials, m_options, &Options::GetPhonebookCredentials,
            Qt::DirectConnection);
    connect(m_phonebooks, &phonebookIO::NewGuestName, ControlZuzeLib, &CZuzeLib::NewGuestName);
    connect(m_phonebooks, &phonebookIO::NewProfile, m_chooseStation, &choosestation::NewProfile);
    connect(m_phonebooks, &phonebookIO::PhonebookLoadEnded, this, &MainWindow::phonebookLoadEnded);

    // Remote configuration: the settings button asks for a fresh document;
    // every document reaches the settings model and the phone books.
    m_configFetcher = new ConfigFetcher(this);
    connect(m_options, &Options::reloadConfig, m_configFetcher, &ConfigFetcher::fetch, Qt::QueuedConnection);
    connect(m_configFetcher, &ConfigFetcher::updateWithJSON, m_options, &Options::updateWithJSON,
            Qt::DirectConnection);
    connect(m_configFetcher, &ConfigFetcher::updateWithJSON, m_phonebooks, &phonebookIO::updateWithJSON,
            Qt::DirectConnection);
    connect(ControlZuzeLib, &CZuzeLib::DefaultRecordingFolderError, this, &MainWindow::DefaultRecordingFolderError,
            Qt::QueuedConnection);
    connect(ControlZuzeLib, &CZuzeLib::ZuzeActive, this, &MainWindow::ZuzeActive);

    m_stack = new QStackedWidget();
    m_stack->setStyleSheet(QString::fromLatin1(kLogoScreenSheet));
    m_stack->setAutoFillBackground(true);
    setCentralWidget(m_stack);
    ui.centralwidget = nullptr;  // deleted by setCentralWidget

    // The zuze console, page 0.
    m_consolePage = new ZuzeWindow();
    m_stack->insertWidget(0, m_consolePage);
    connectConsole();
    m_stack->setCurrentIndex(0);
    m_consolePage->hide();
    QTimer::singleShot(0, this, &MainWindow::completeStartup);

    m_swUpdate = new swupdate(this, m_options->AutoCheckUpdates);
    connect(m_options, &Options::CheckForUpdates, m_swUpdate, &swupdate::CheckForUpdates);
    connect(m_swUpdate, &swupdate::hideme, this, &MainWindow::HideSWUpdate, Qt::QueuedConnection);
    connect(m_swUpdate, &swupdate::quitmain, this, &QWidget::close);

    connect(&platform, &xplatform::Open, this, &MainWindow::ActivateMainWindow);
    connect(&platform, &xplatform::Dismiss, ControlZuzeLib, &CZuzeLib::CallDismiss);
    connect(&platform, &xplatform::Pickup, this, &MainWindow::Pickup, Qt::QueuedConnection);
    connect(&platform, &xplatform::showCallNotice, this, &MainWindow::showCallNotice);
    connect(&platform, &xplatform::hideCallNotice, this, &MainWindow::hideCallNotice);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    QSslConfiguration::setDefaultConfiguration(tls);

    ui.actionAnswering_Machine->setVisible(false);
    Edit::repairTest();
    // The microphone permission is asked for once the window is up.
    QTimer::singleShot(kMicAccessDelayMs, m_consolePage, &ZuzeWindow::RequestAccess);
}

MainWindow::~MainWindow() {
    delete m_upload;
    m_upload = nullptr;
    delete m_wztUpload;
    m_wztUpload = nullptr;
    delete m_editor;
    m_editor = nullptr;
    delete m_swUpdate;
    m_swUpdate = nullptr;
    delete m_pinCode;  // a child of the chooser
    m_pinCode = nullptr;
    m_phonebooks = nullptr;  // owned by the chooser
    delete m_chooseStation;
    m_chooseStation = nullptr;
    delete m_audioIO;
    m_audioIO = nullptr;
    // The console switches the microphone off and hangs up before the
    // dialogs it may still call go.
    delete m_consolePage;
    m_consolePage = nullptr;
    delete m_about;
    m_about = nullptr;
    delete m_addStation;
    m_addStation = nullptr;
    delete m_options;
    m_options = nullptr;
    delete m_chooseName;
    m_chooseName = nullptr;
    delete m_askToCall;
    m_askToCall = nullptr;
    m_callNotice.reset();
    delete m_chooseURL.data();  // keeps its place while the store exists
    m_chooseURL = nullptr;
    delete m_localServer;
    m_localServer = nullptr;
    delete m_stack;  // the window's central widget, with the console page
    m_stack = nullptr;
    m_consolePage = nullptr;
    delete inisettings;
    inisettings = nullptr;
    if (static_winprt == this) static_winprt = nullptr;
    // The controller goes with the window's children after this.
}

void MainWindow::setupStoreAndDataFolder() {
    if (USBdrive) {
        inipath = USBPath + QString::fromLatin1(kPortableSubfolder);
        inisettings = new QSettings(inipath + QString::fromLatin1(kPortableSettingsFile), QSettings::IniFormat);
    } else {
        inisettings = new QSettings(QStringLiteral("Quorvan"), QCoreApplication::applicationName());
        inipath = StandardDataFolder();
    }
    inisettings->setFallbacksEnabled(false);
    if (!inipath.isEmpty()) QDir().mkpath(inipath);
}

void MainWindow::restoreGeometry() {
    const QRect current = geometry();
    QRect r = inisettings->value(ShellKeys::kMainWindowGeometry, current).toRect();
    r = QRect(r.topLeft(), minimumSize());
    if (!QGuiApplication::screenAt(r.topLeft()) || r == current) {
        inisettings->remove(ShellKeys::kGeometryGroup);
    } else {
        // The saved rectangle is the client area (geometry(), as hideEvent
        // saves it): placed as such, not as the frame that move() places,
        // or the window creeps down by its title bar at every start.
        setGeometry(r);
    }
    m_geometry = r;
}

void MainWindow::createMenus() {
    const QFont font = QApplication::font();
    m_fileMenu = menuBar()->addMenu(QString());
    m_phonebookMenu = m_fileMenu->addMenu(QString());
    m_phonebookMenu->addAction(ui.actionFrom_file);
    m_phonebookMenu->addAction(ui.actionFrom_internet);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(ui.actionOpen_file_for_playing);
    m_fileMenu->addAction(ui.actionChoose_file_for_recording);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(ui.actionExit);

    m_toolsMenu = menuBar()->addMenu(QString());
    m_toolsMenu->addAction(ui.actionSelect_a_station);
    m_toolsMenu->addAction(ui.actionAdd_Station);
    m_toolsMenu->addAction(ui.actionSelect_audio_I_O);
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(ui.actionOptions);
    m_toolsMenu->addAction(ui.actionAudio_Editor);
    m_toolsMenu->addAction(ui.actionFTP);

    m_helpMenu = menuBar()->addMenu(QString());
    m_helpMenu->addAction(ui.actionAbout);
    for (QMenu* menu : {m_fileMenu, m_phonebookMenu, m_toolsMenu, m_helpMenu}) menu->setFont(font);
    translateMenu();

    connect(ui.actionOpen_file_for_playing, &QAction::triggered, this, &MainWindow::FileForPlaying);
    connect(ui.actionExit, &QAction::triggered, this, &QWidget::close);
    connect(ui.actionChoose_file_for_recording, &QAction::triggered, this, &MainWindow::FileForRecording);
    connect(ui.actionSelect_a_station, &QAction::triggered, this, &MainWindow::ChooseStations);
    connect(ui.actionAbout, &QAction::triggered, this, &MainWindow::ShowAboutWindow);
    connect(ui.actionFrom_file, &QAction::triggered, this, &MainWindow::PhonebookFromFile);
    connect(ui.actionFrom_internet, &QAction::triggered, this, &MainWindow::PhonebookFromInternetMenu);
    connect(ui.actionSelect_audio_I_O, &QAction::triggered, this, &MainWindow::SelectAudioIO);
    connect(ui.actionAdd_Station, &QAction::triggered, this, &MainWindow::AddStation);
    connect(ui.actionOptions, &QAction::triggered, this, qOverload<>(&MainWindow::ShowOptions));
    connect(ui.actionAudio_Editor, &QAction::triggered, this, &MainWindow::ShowEditor);
    connect(ui.actionWZT, &QAction::triggered, this, &MainWindow::ShowWZT);
    connect(ui.actionFTP, &QAction::triggered, this, &MainWindow::ShowFTP);
    connect(ui.actionSelect_video_I_O, &QAction::triggered, this, &MainWindow::SelectVideoIO);
    connect(ui.actionSTORY, &QAction::triggered, this, &MainWindow::ShowSTORY);
    connect(ui.actionInvite_guest, &QAction::triggered, this, &MainWindow::HostInviteGuest);
    connect(ui.actionMixing_console, &QAction::triggered, this, &MainWindow::HostMixingConsole);
    connect(ui.actionLogging, &QAction::triggered, this, &MainWindow::HostLogging);
    connect(ui.actionManager, &QAction::triggered, this, &MainWindow::HostManager);
}

void MainWindow::lookUpProxies() {
    // The address whose proxy the system is asked for is a provisioned,
    // cloaked setting; empty leaves the program without proxy.
    proxies.clear();
    const QByteArray address = BuiltinValue(SettingsKeys::kBuiltinProxyQuery);
    if (address.isEmpty()) return;
    proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(QString::fromUtf8(address))));
}

void MainWindow::completeStartup() {
    if (m_stack->currentWidget() && m_stack->currentWidget()->isHidden())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The settings dialog offers the pages of the protocols this program has.
    if (m_options) m_options->SetUIforPlugins();
    NewOptions();
    if (m_phonebooks) {
        m_phonebooks->LoadAllPhonebooks();
        m_phonebooks->reloadDefaultUrl();
    }
    if (m_configFetcher) m_configFetcher->fetchAtStart();
    if (QWidget* page = m_stack->currentWidget(); page && page->isHidden()) {
        page->show();
        m_stack->setStyleSheet(QString());
        if (m_phonebooks && m_phonebooks->currentBook >= 0)
            m_phonebooks->SetProfile(m_phonebooks->currentBook, m_phonebooks->currentIndex);
    }
    ui.actionSelect_video_I_O->setVisible(false);
    if (m_starting) {
        m_starting = false;
        routeCommandLine();
    }
    ActivateMe();
}

void MainWindow::ActivateMe() {
    repaint();
    activateWindow();
    if (m_stack && m_stack->currentWidget()) m_stack->currentWidget()->setFocus(Qt::OtherFocusReason);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The console's button guard decides while something is on air.
    if (m_consolePage && !m_consolePage->askClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::connectConsole() {
    ZuzeWindow* console = m_consolePage;
    CZuzeLib* lib = ControlZuzeLib;
    // The current station reaches the controller first, then the console.
    connect(m_phonebooks, &phonebookIO::NewProfile, lib, &CZuzeLib::NewProfile);
    connect(m_phonebooks, &phonebookIO::NewProfile, console, &ZuzeWindow::NewProfile);
    connect(console, &ZuzeBase::UpdateLastUsed, m_phonebooks, &phonebookIO::updateLastUsed);
    connect(console, &ZuzeBase::CheckStationPinCode, this, &MainWindow::CheckStationPinCode, Qt::DirectConnection);
    connect(console, &ZuzeBase::SwitchToABout, this, &MainWindow::ShowAboutWindow);
    connect(console, &ZuzeBase::SwitchZuzeWindow, this, &MainWindow::ShowZuzeWindow);
    connect(console, &ZuzeBase::ChooseStations, this, &MainWindow::ChooseStations);
    connect(console, &ZuzeBase::EnableMenu, this, &MainWindow::enableMenus);
    connect(console, &ZuzeBase::ActivateMainWindow, this, &MainWindow::ActivateMainWindow);
    connect(console, &ZuzeBase::SettingsClicked, this, &MainWindow::SettingsClicked);
    connect(console, &ZuzeBase::SettingsClicked, this, qOverload<>(&MainWindow::ShowOptions));
    connect(console, &ZuzeBase::ShowFTPUpload, this, &MainWindow::ShowFTP);
    connect(console, &ZuzeBase::ShowWZTUpload, this, &MainWindow::ShowWZT);
    connect(console, &ZuzeBase::ShowSTORYUpload, this, &MainWindow::ShowSTORY);
    connect(console, &ZuzeBase::AudioEditor, this, &MainWindow::ShowEditor);
    connect(console, &ZuzeBase::ChooseName, this, &MainWindow::ChooseName);
    connect(qApp, &QGuiApplication::applicationStateChanged, console, &ZuzeBase::applicationStateChanged);
    // The audio dialog's cue request is answered by the console at once.
    if (m_audioIO)
        connect(m_audioIO, &chooseaudioio::zuze_cue, console, &ZuzeWindow::on_MicAndCue, Qt::DirectConnection);

    connect(lib, &CZuzeLib::UpdateCall, console, &ZuzeWindow::UpdateCall, Qt::QueuedConnection);
    connect(lib, &CZuzeLib::StartLevelMeter, console, &ZuzeWindow::StartLevelMeter, Qt::QueuedConnection);
    connect(lib, &CZuzeLib::StopPlay, console, &ZuzeWindow::StopPlay, Qt::QueuedConnection);
    connect(lib, &CZuzeLib::redrawPlay, console, &ZuzeWindow::redrawPlay, Qt::QueuedConnection);
    connect(lib, &CZuzeLib::redrawRecord, console, &ZuzeWindow::redrawRecord, Qt::QueuedConnection);
    connect(lib, &CZuzeLib::RecordFileIncremented, console, &ZuzeWindow::RecordFileIncremented, Qt::QueuedConnection);
    connect(lib, &CZuzeLib::NewPlayName, console, &ZuzeWindow::NewPlayName, Qt::QueuedConnection);
    connect(lib, &CZuzeLib::PlayListFileNrUpdated, console, &ZuzeWindow::PlayListFileNrUpdated, Qt::QueuedConnection);
    connect(lib, &CZuzeLib::OnAudioError, console, &ZuzeWindow::OnAudioError, Qt::QueuedConnection);
    pushConsoleOptions();
}

void MainWindow::hideEvent(QHideEvent* event) {
    m_geometry = geometry();
    if (inisettings) inisettings->setValue(ShellKeys::kMainWindowGeometry, m_geometry);
    QMainWindow::hideEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    ActivateMe();
}
