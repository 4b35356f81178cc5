#include "Options.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSettings>
#include <cstdlib>

#include "AesCloak.h"
#include "CodecCatalogue.h"
#include "CZuzeLib.h"
#include "OptionsForm.h"
#include "PortableMode.h"
#include "SettingsKeys.h"
#include "StationProtocol.h"
#include "cryptAES.h"
#include "WindowPosition.h"
#include "inisettings.h"
#include "xplatform.h"

using namespace SettingsKeys;

namespace {

const char kSchemeSeparator[] = "://";
const char kRingtonePath[] = "qrc:/files/ringtone.wav";
constexpr int kDefaultWidth = 530;
constexpr int kDefaultHeight = 705;
constexpr int kTopMin = 20;
constexpr int kFadeTypeMax = 2;
constexpr int kForcedRtpTimeOut = 5;
constexpr int kForcedSipAnswerTimeout = 20;
constexpr int kForcedSilenceLevel = -80;
constexpr int kStationsFew = 5;
constexpr int kStationsMany = 10;
constexpr int kBits16 = 16;
constexpr int kBits24 = 24;
constexpr int kBits24From = 20;

// Language numbers of the older numbering and what they are now.
const int kLanguageMap[][2] = {{30, 72}, {31, 75}, {37, 85}, {42, 94}, {58, 119}, {91, 231}, {111, 270}};

QSettings& store() { return *inisettings; }

QVariant value(const char* key, const QVariant& fallback) { return store().value(key, fallback); }

// The cipher of the "_pw" values of remote configuration documents; the
// provisioning service enciphers with the same key.
const char kConfigCipherKey[] = "QLineEdit{ margin-left: 4px;wqk}";
constexpr int kConfigCipherSeed = 0x5C2E7B19;

}  // namespace

Options::Options(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<OptionsForm>()),
      configCipher(std::make_unique<cryptAES>(kConfigCipherKey, kConfigCipherSeed)) {
    // 1. The form, page 0 current; slots bind by name.
    initAesCloak();
    ui->setupUi(this);
    // The size the dialog opens with when no stored rectangle can be used.
    resize(kDefaultWidth, kDefaultHeight);
    QMetaObject::connectSlotsByName(this);
    addStationsItems();

    // "," separates the fields of identities and servers: refused at entry.
    auto* noComma = new QRegularExpressionValidator(QRegularExpression("[^,]*"), this);
    for (QLineEdit* e : {ui->extra_id_name, ui->extra_id_server, ui->extra_id_displayname, ui->extra_id_User,
                         ui->extra_id_Password, ui->FTPservername, ui->FTP_uploadURL, ui->FTP_uploadDir,
                         ui->FTP_uploadUser, ui->FTP_uploadPassword})
        e->setValidator(noComma);

    if (inisettings) readSettings();
}

Options::~Options() = default;

QString Options::readCredential(const char* key) {
    const QString stored = store().value(key, QString()).toString();
    const QString plain = decrypt(stored);
    if (!stored.isEmpty() && plain.isEmpty()) unreadableKeys.insert(QString::fromLatin1(key));
    return plain;
}

void Options::writeCredential(const char* key, const QString& value, const QLineEdit* field) {
    const QString name = QString::fromLatin1(key);
    // A stored credential that no key opens stays as it is unless its field
    // was edited: writing the empty member would destroy it for good.
    if (unreadableKeys.contains(name) && value.isEmpty() && !(field && field->isModified())) return;
    unreadableKeys.remove(name);
    storeCredential(store(), name, value);
}

void Options::readSettings() {
    // 2. Geometry; a top above 20 is brought down to 20, the bottom stays.
    // The default is centred on the main window, or on its screen where
    // that would put the corner on no screen (a window not yet placed stands
    // at the screen's corner): such a rectangle is never applied and would
    // leave the dialog at its form's size, taller than most screens.
    QRect centre(0, 0, kDefaultWidth, kDefaultHeight);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint mid = parentWidget() ? parentWidget()->geometry().center()
                                      : (screen ? screen->availableGeometry().center()
                                                : QPoint(kDefaultWidth / 2, kDefaultHeight / 2));
    centre.moveTopLeft(QPoint(mid.x() - kDefaultWidth / 2 + 1, mid.y() - kDefaultHeight / 2));
    if (QScreen* at = QGuiApplication::screenAt(mid) ? QGuiApplication::screenAt(mid) : screen;
        at && !QGuiApplication::screenAt(centre.topLeft()))
        centre.moveCenter(at->availableGeometry().center());
    Geometry = value(kGeometry, centre).toRect();
    if (Geometry.top() < kTopMin) Geometry.setTop(kTopMin);

    // 3. Password echo and the archive switch's caption.
    for (QLineEdit* e : {ui->FTP_uploadPassword, ui->Password, ui->uploadPassword, ui->pbpassword,
                         ui->extra_id_Password})
        e->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    ui->WZT->setText("NordaMailbox");

    // 4.
    ConfigLoaded = value(kConfigLoaded, "Not yet loaded").toString();

    // 5. The FTP upload is the user's to switch on and off on the Upload
    // page; the Default server is read here so that OK does not empty its
    // stored keys.
    FTPOn = value(kFtpOn, false).toBool();
    ui->FTP->setChecked(FTPOn);
    on_FTP_toggled(FTPOn);
    ui->STORY_FTP_on->hide();
    ui->STORY_FTP_dest->hide();
    FTPURL = value(kFtpURL, QString()).toString();
    FTPDirectory = value(kFtpDirectory, QString()).toString();
    FTPUser = readCredential(kFtpUser);
    FTPPassword = readCredential(kFtpPassword);

    // 6.
    StoryOutput = value(kStoryOutput, 0).toInt();
    StoryCloud = value(kStoryCloud, QString()).toString();
    StoryAuthor = value(kStoryAuthor, QString()).toString();
    StoryOrganisation = value(kStoryOrganisation, QString()).toString();
    STORYOn = false;
    ui->STORY_group->hide();
    ExtraIDOn = 0;
    ui->extra_id_on_frame->hide();
    ui->tabWidget->removeTab(ui->tabWidget->indexOf(ui->tab_network));

    // 7.
    Nic = value(kNic, -1).toInt();
    storedNic = Nic;
    ui->pushTestPort->hide();

    // 8.
    VexaUser = readCredential(kVexaUser);
    VexaPassword = readCredential(kVexaPassword);
    VexaDisplayname = value(kVexaDisplayname, QString()).toString();

    // 9. SIP account, migrating the older plain keys.
    if (store().contains(kOldDefaultUser)) {
        DefaultUser = value(kOldDefaultUser, QString()).toString();
        DefaultPassword = value(kOldDefaultPassword, QString()).toString();
        // The older keys go only once the new ones hold the values.
        if (storeCredential(store(), kDefaultUser, DefaultUser) &&
            storeCredential(store(), kDefaultPassword, DefaultPassword)) {
            store().remove(kOldDefaultUser);
            store().remove(kOldDefaultPassword);
        }
    } else {
        DefaultUser = readCredential(kDefaultUser);
        DefaultPassword = readCredential(kDefaultPassword);
    }

    // 10.
    DefaultSipServer = value(kDefaultSipServer, QString()).toString();
    SipDisplayname = value(kSipDisplayname, QString()).toString();

    // 11.-13. Phone-book account and address.
    readPhonebookCredentials();

    // 14.
    AutoConnectAtStartup = false;
    ui->AutoConnect_frame->hide();
    MicMuteNotCue = value(kMicMuteNotCue, false).toBool();

    // 15. The archive upload is not offered.
    WZTDisabled = true;
    WZTOn = false;
    WZTURL.clear();
    WZTUser.clear();
    WZTPassword.clear();
    for (const char* key : {kWZTDisable, kWZT, kWZTURL, kWZTUser, kWZTPassword, kWZTOldUser, kWZTOldPassword})
        store().remove(key);
    ui->WZT_exportgroup->hide();

    // 16. SIP extras.
    SipPlusOn = false;
    SipMessagesOn = false;
    ui->checkSipPlus->hide();
    ui->sipmessages->hide();
    on_checkSipPlus_toggled(false);
    on_sipmessages_toggled(false);
    PresenceOn = false;
    ui->presence->hide();
    ui->sipplusgroup->hide();
    StationsNrMax = kStationsFew;

    // 17.
    AutoCheckUpdates = value(kAutoCheckUpdates, true).toBool();
    // The Recording and Upload pages stay: folder, mode, format, automatic
    // recording and the upload server are the user's to see and change.
    ui->phonebookaccount->hide();
    ui->callforwardframe->hide();

    // 18. Recording folder: the music folder when the stored one is unusable.
    DefaultRecordingFolder = store().value(kDefaultRecordingFolder).toString();
    if (DefaultRecordingFolder.size() < 2 || !QDir().mkpath(DefaultRecordingFolder))
        DefaultRecordingFolder =
            platform.WritableLocation(xplatform::MusicLocation, USBdrive ? QStringLiteral("Audio") : QString());

    // 19.
    XTalkCompensation = value(kXTalkCompensation, false).toBool();
    ScreenProxLock = value(kScreenProxLock, true).toBool();
    ShowConnectionQuality = value(kShowConnectionQuality, true).toBool();
    ShowCPUinfo = false;
    ui->cpuinfo->hide();

    // 20.
    ReturnStreamRecording = value(kReturnStreamRecording, 0).toInt();
    AutoLoadRecording = value(kAutoLoadRecording, true).toBool();
    AutoPlayFile = value(kAutoPlayFile, false).toBool();
    if (AutoLoadRecording) AutoPlayFile = false;
    ButtonGuard = value(kButtonGuard, false).toBool();
    MicSliderLock = value(kMicSliderLock, false).toBool();
    MicFaderAsLevel = value(kMicFaderAsLevel, false).toBool();
    ShowClock = value(kShowClock, false).toBool();

    // 21.
    ui->AutoCallForward->hide();
    AutoCallForward = false;
    AutoDND = value(kAutoDND, false).toBool();
    RTPPort = value(kRTPPort, kDefaultRtpPort).toString();
    EnableIPV6 = value(kEnableIPV6, 0).toInt();
    AutoAnswer = value(kAutoAnswer, false).toBool();
    SipRingtone = value(kSipRingtone, true).toBool();
    RingtonePath = kRingtonePath;

    // 22.
    SipTransport = value(kSipTransport, 0).toInt();
    SipSessiontimer = value(kSipSessiontimer, 0).toInt();
    SipDscp = value(kSipDscp, 34).toInt();
    RtpDscp = value(kRtpDscp, 34).toInt();
    RtpTimeOut = value(kRtpTimeOut, kForcedRtpTimeOut).toInt();
    RtpTimeOutAlarm = value(kRtpTimeOutAlarm, 0).toInt();
    RtpTimeOut = kForcedRtpTimeOut;

    // 23.
    initSIPIdentitiesList();

    // 24.
    AutoAnswer = false;
    ui->autoanswer->hide();
    ShowClock = false;
    ui->clockframe->hide();
    LoggingLevel = 0;
    EmberNameAsTitle = false;
    EmberNameAsTag = false;
    ui->frameLogging->hide();
    ui->autoplayfile->hide();

    // 25.
    fillLanguages();

    // 26.
    SipAnswerTimout = kForcedSipAnswerTimeout;
    for (QWidget* w : std::initializer_list<QWidget*>{ui->label_sip_answertimeout, ui->sip_answertimeout,
                                                      ui->rtp_timeout_label, ui->rtp_timeout, ui->showDisplayName})
        w->hide();
    ShowSipDisplayName = true;

    // 27.
    FadeType = qBound(0, value(kFadeType, 0).toInt(), kFadeTypeMax);
    RecordNrChannels = value(kRecordNrChannels, 0).toInt();
    RecordNrBits = value(kRecordNrBits, kBits16).toInt();
    AutoRecordOn = value(kAutoRecordOn, false).toBool();

    // 28.
    for (QRadioButton* r : {ui->checkMono, ui->checkStereo, ui->checkAsStation, ui->check16bit, ui->check24bit})
        connect(r, &QRadioButton::clicked, this, &Options::on_RecordingFormatChanged);
    connect(ui->comboRecord, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &Options::on_RecordingComboChanged);

    // 29.
    onLeavingEditor = value(kOnLeavingEditor, 2).toInt();
    grabGesture(Qt::TapAndHoldGesture);
    EnablePhoneUI = false;
    ui->phoneUI->hide();

    // 30. Credentials opened only by the machine key go back in key-store form.
    if (resaveIniSettings) resaveCredentials();
    resaveIniSettings = false;

    // 31.
    ThemeStyle = value(kThemeStyle, 1).toInt();
    DisplayTheme = value(kDisplayTheme, 1).toInt();
    const int px = QFontInfo(QApplication::font()).pixelSize();
    for (QRadioButton* r : {ui->radioTheme0, ui->radioTheme1, ui->radioTheme2, ui->radioTheme3})
        r->setIconSize(QSize(6 * px, 12 * px));

    // 32.
    DifferentiateWithoutColor = false;
    PoroDIntegrationOn = false;
    SilenceDetectLevel = kForcedSilenceLevel;
    GuestNotificationOn = false;
    for (QWidget* w : std::initializer_list<QWidget*>{ui->frameAccessibility, ui->framePOROCNTRL, ui->frameSilence,
                                                      ui->frame_guestnotification, ui->WebViewGroup,
                                                      ui->SoundBitesGroup, ui->PrompterGroup, ui->groupBoxMX})
        w->hide();

    // 33.
    store().remove(kLastPhonebookURL);

    // 34. Built-in phone-book defaults (empty ones match nothing).
    const QString builtinURL = QString::fromUtf8(BuiltinValue(kBuiltinPhonebookURL));
    const QString builtinUser = QString::fromUtf8(BuiltinValue(kBuiltinPhonebookUser));
    if (!builtinURL.isEmpty() && pbURL == builtinURL) {
        pbURL.clear();
        store().remove(kPhonebookURL);
    }
    if (!builtinUser.isEmpty() && pbUser == builtinUser) {
        pbUser.clear();
        pbPassword.clear();
        store().remove(kPhonebookUser);
        store().remove(kPhonebookPassword);
    }

    // 35.
    for (const char* key : {kKELP, kUploadFT, kOptionsFT, kOptionsFTDisable}) store().remove(key);
}

void Options::readPhonebookCredentials() {
    if (!inisettings) return;
    if (store().contains(kOldPhonebookUser)) {
        pbUser = value(kOldPhonebookUser, QString()).toString();
        pbPassword = value(kOldPhonebookPassword, QString()).toString();
        if (storeCredential(store(), kPhonebookUser, pbUser) &&
            storeCredential(store(), kPhonebookPassword, pbPassword)) {
            store().remove(kOldPhonebookUser);
            store().remove(kOldPhonebookPassword);
        }
    } else {
        pbUser = readCredential(kPhonebookUser);
        pbPassword = readCredential(kPhonebookPassword);
    }
    // An address from before encryption is kept and stored encrypted.
    pbURL = value(kPhonebookURL, QString()).toString();
    if (!pbURL.isEmpty() && !pbURL.contains(kSchemeSeparator)) {
        pbURL = readCredential(kPhonebookURL);
    } else {
        storeCredential(store(), kPhonebookURL, pbURL);
    }
    pbAutoLoad = value(kPhonebookAutoLoad, false).toBool();
    pbFixedURL = readCredential(kFixedPhonebookURL);
    pbFixedUser = readCredential(kFixedPhonebookUser);
    pbFixedPassword = readCredential(kFixedPhonebookPassword);
    pbFixedAutoLoad = value(kFixedPhonebookAutoLoad, false).toBool();
}

void Options::resaveCredentials() {
    writeCredential(kFtpPassword, FTPPassword, nullptr);
    writeCredential(kFtpUser, FTPUser, nullptr);
    writeCredential(kWZTUser, WZTUser, nullptr);
    writeCredential(kWZTPassword, WZTPassword, nullptr);
    writeCredential(kDefaultUser, DefaultUser, nullptr);
    writeCredential(kDefaultPassword, DefaultPassword, nullptr);
    writeCredential(kPhonebookURL, pbURL, nullptr);
    writeCredential(kPhonebookUser, pbUser, nullptr);
    writeCredential(kPhonebookPassword, pbPassword, nullptr);
    writeCredential(kVexaUser, VexaUser, nullptr);
    writeCredential(kVexaPassword, VexaPassword, nullptr);
}

void Options::fillLanguages() {
    QComboBox* box = ui->LanguageSet;
    box->clear();
    box->addItem(QLocale::languageToString(QLocale::English), int(QLocale::English));
    QString systemName = QLocale::system().nativeLanguageName();
    if (systemName.isEmpty()) systemName = QLocale::languageToString(QLocale::system().language());
    box->addItem(tr("System Locale (%1)").arg(systemName), 0);
    for (QLocale::Language lang : {QLocale::German, QLocale::Spanish, QLocale::French, QLocale::Italian,
                                   QLocale::Dutch, QLocale::Portuguese}) {
        QString name = QLocale(lang).nativeLanguageName().section(' ', 0, 0);
        if (!name.isEmpty()) name[0] = name[0].toUpper();
        box->addItem(name, int(lang));
    }
    const int older = value(kLanguageSet, 0).toInt();
    Language = value(kLanguageSet6, older).toInt();
    for (const auto& pair : kLanguageMap)
        if (Language == pair[0]) {
            Language = pair[1];
            break;
        }
}

void Options::addStationsItems() {
    ui->stationsNrMax->clear();
    ui->stationsNrMax->addItem(tr("Last 5 Connected"), kStationsFew);
    ui->stationsNrMax->addItem(tr("Last 10 Connected"), kStationsMany);
}

void Options::on_OK_clicked() {
    if (!inisettings) return;
    const bool checkedBefore = AutoCheckUpdates;

    ExtraIDOn = ui->extra_id_on->isChecked() ? 1 : 0;
    SipPlusOn = ui->checkSipPlus->isChecked();
    PresenceOn = ui->presence->isChecked();
    SipMessagesOn = ui->sipmessages->isChecked();
    if (ui->stationsNrMax->currentIndex() >= 0) StationsNrMax = ui->stationsNrMax->currentData().toInt();
    ShortMessages = {ui->editButton1->text(), ui->editButton2->text(), ui->editButton3->text()};

    getFTPServers();
    saveSIPIdentities();

    // Every other member from its control.
    EmberName = ui->embername->text();
    if (EmberName.isEmpty()) EmberName = QFileInfo(store().fileName()).baseName();
    bool ok = false;
    const int port = ui->emberport->text().toInt(&ok);
    if (ok && port >= 1 && port <= 65535) EmberPort = port;
    EmberNameAsTitle = ui->emberastitle->isChecked();
    EmberNameAsTag = ui->emberastag->isChecked();
    const int columns = ui->poscolumns->text().toInt(&ok);
    AutoGrid = (ok && ui->checkAutoGrid->isChecked() && columns >= 1 && columns <= 99) ? columns : 0;
    FTPOn = ui->FTP->isChecked();
    FTPOrganisation = ui->FTP_organisation->text();
    FTPCountry = ui->FTP_country->text();
    FTPReporter = ui->FTP_reporter->text();
    StoryOutput = ui->STORY_FTP_on->isChecked() ? 1 : 0;
    StoryCloud = ui->STORY_Cloud_dest->text();
    StoryAuthor = ui->STORY_author->text();
    StoryOrganisation = ui->STORY_organisation->text();
    WZTURL = ui->uploadURL->text();
    WZTUser = ui->uploadUser->text();
    WZTPassword = ui->uploadPassword->text();
    DefaultUser = ui->User->text();
    DefaultPassword = ui->Password->text();
    pbUser = ui->pbuser->text();
    pbPassword = ui->pbpassword->text();
    WZTOn = ui->WZT->isChecked();
    STORYOn = ui->STORY_on->isChecked();
    Reporter = ui->reporter->text();
    Organisation = ui->organisation->text();
    pbURL = ui->pbURL->text();
    pbAutoLoad = ui->AutoLoadPhonebook->isChecked();
    AutoConnectAtStartup = ui->AutoConnectAtStartup->isChecked();
    MicMuteNotCue = ui->MicMuteNotCue->isChecked();
    DefaultSipServer = ui->sipserveredit->text();
    SipDisplayname = ui->sipdisplayname->text();
    if (ui->recordinglocation->text() != DefaultRecordingFolder) DefaultRecordingFolder = ui->recordinglocation->text();
    AutoCheckUpdates = ui->AutoUpdateCheck->isChecked();
    ShowConnectionQuality = ui->connectionquality->isChecked();
    ShowCPUinfo = ui->cpuinfo->isChecked();
    // A stored mode that no item carries stays as it is.
    if (ui->comboRecord->currentIndex() >= 0) ReturnStreamRecording = ui->comboRecord->currentData().toInt();
    AutoCallForward = ui->AutoCallForward->isChecked();
    CFNumber = ui->number->text();
    CFNumberOff = ui->numberoff->text();
    RTPPort = ui->rtpportedit->text();
    if (RTPPort.isEmpty()) RTPPort = kDefaultRtpPort;
    EnableIPV6 = ui->ipv6->isChecked() ? 1 : 0;
    AutoAnswer = ui->autoanswer->isChecked();
    SipRingtone = ui->ringtone->isChecked();
    AutoLoadRecording = ui->autoloadrec->isChecked();
    AutoPlayFile = ui->autoplayfile->isChecked();
    ButtonGuard = ui->buttonguard->isChecked();
    MicSliderLock = ui->micsliderlock->isChecked();
    MicFaderAsLevel = ui->micFaderAsLevel->isChecked();
    ShowClock = ui->rt_clock->isChecked();
    DifferentiateWithoutColor = ui->checkDiffColor->isChecked();
    LoggingLevel = ui->LoggingLevel->currentIndex();
    LoggingDays = ui->LoggingDays->currentIndex();
    LogDir = ui->logfilelocation->text();
    if (ui->LanguageSet->currentIndex() >= 0) Language = ui->LanguageSet->currentData().toInt();
    if (ui->nic_combo->currentIndex() >= 0) Nic = ui->nic_combo->currentData().toInt();
    storedNic = Nic;
    FadeType = ui->editFadeType->currentIndex();
    RecordNrChannels = ui->checkMono->isChecked() ? 1 : ui->checkStereo->isChecked() ? 2 : 0;
    RecordNrBits = ui->check16bit->isChecked() ? kBits16 : kBits24;
    AutoRecordOn = ui->autoRecord->isChecked();
    onLeavingEditor = ui->checkEditorSave->isChecked() ? 1 : ui->checkEditorAsk->isChecked() ? 2 : 0;
    EnablePhoneUI = ui->phoneUI->isChecked();
    RtpTimeOutAlarm = ui->rtp_alarm->currentIndex();
    ThemeStyle = ui->radioLightTheme->isChecked() ? 0 : ui->radioDarkTheme->isChecked() ? 1 : -1;
    DisplayTheme = ui->radioTheme0->isChecked()   ? 0
                   : ui->radioTheme1->isChecked() ? 1
                   : ui->radioTheme2->isChecked() ? 2
                   : ui->radioTheme3->isChecked() ? 3
                                                  : -1;
    PoroDIntegrationOn = ui->PoroDIntegration->isChecked();
    GuestNotificationOn = ui->checkGuestNotification->isChecked();
    const int silence = std::abs(ui->editSilenceLevel->text().toInt());
    SilenceDetectLevel = ui->checkSilenceDetect->isChecked() ? silence : -silence;

    QSettings& s = store();
    s.setValue(kStationsNrMax, StationsNrMax);
    s.setValue(kNic, Nic);
    s.setValue(kEmberName, EmberName);
    s.setValue(kEmberPort, EmberPort);
    s.setValue(kEmberNameAsTitle, EmberNameAsTitle);
    s.setValue(kEmberNameAsTag, EmberNameAsTag);
    s.setValue(kEmberGroupTag, EmberGroupTag);
    s.setValue(kAutoGrid, AutoGrid);
    s.setValue(kFtpOn, FTPOn);
    s.setValue(kFtpOrganisation, FTPOrganisation);
    s.setValue(kFtpCountry, FTPCountry);
    s.setValue(kFtpReporter, FTPReporter);
    s.setValue(kStoryOutput, StoryOutput);
    s.setValue(kStoryCloud, StoryCloud);
    s.setValue(kStoryAuthor, StoryAuthor);
    s.setValue(kStoryOrganisation, StoryOrganisation);
    s.setValue(kWZTURL, WZTURL);
    writeCredential(kWZTUser, WZTUser, ui->uploadUser);
    writeCredential(kWZTPassword, WZTPassword, ui->uploadPassword);
    writeCredential(kVexaUser, VexaUser, nullptr);
    writeCredential(kVexaPassword, VexaPassword, nullptr);
    s.setValue(kVexaDisplayname, VexaDisplayname);
    writeCredential(kDefaultUser, DefaultUser, ui->User);
    writeCredential(kDefaultPassword, DefaultPassword, ui->Password);
    writeCredential(kPhonebookUser, pbUser, ui->pbuser);
    writeCredential(kPhonebookPassword, pbPassword, ui->pbpassword);
    s.setValue(kWZT, WZTOn);
    s.setValue(kStory, STORYOn);
    s.setValue(kReporter, Reporter);
    s.setValue(kOrganisation, Organisation);
    writeCredential(kPhonebookURL, pbURL, ui->pbURL);
    s.setValue(kPhonebookAutoLoad, pbAutoLoad);
    s.setValue(kAutoConnectAtStartup, AutoConnectAtStartup);
    s.setValue(kMicMuteNotCue, MicMuteNotCue);
    s.setValue(kDefaultSipServer, DefaultSipServer);
    s.setValue(kSipDisplayname, SipDisplayname);
    s.setValue(kDefaultRecordingFolder, DefaultRecordingFolder);
    s.setValue(kXTalkCompensation, XTalkCompensation);
    s.setValue(kAutoCheckUpdates, AutoCheckUpdates);
    s.setValue(kShowConnectionQuality, ShowConnectionQuality);
    s.setValue(kShowCPUinfo, ShowCPUinfo);
    s.setValue(kReturnStreamRecording, ReturnStreamRecording);
    s.setValue(kScreenProxLock, ScreenProxLock);
    s.setValue(kAutoCallForward, AutoCallForward);
    s.setValue(kAutoDND, AutoDND);
    s.setValue(kCFNumber, CFNumber);
    s.setValue(kCFNumberOff, CFNumberOff);
    s.setValue(kRTPPort, RTPPort);
    s.setValue(kEnableIPV6, EnableIPV6);
    s.setValue(kAutoAnswer, AutoAnswer);
    s.setValue(kSipRingtone, SipRingtone);
    s.setValue(kAutoLoadRecording, AutoLoadRecording);
    s.setValue(kAutoPlayFile, AutoPlayFile);
    s.setValue(kButtonGuard, ButtonGuard);
    s.setValue(kMicSliderLock, MicSliderLock);
    s.setValue(kMicFaderAsLevel, MicFaderAsLevel);
    s.setValue(kShowClock, ShowClock);
    s.setValue(kDifferentiateWithoutColor, DifferentiateWithoutColor);
    s.setValue(kLoggingLevel, LoggingLevel);
    s.setValue(kLoggingDays, LoggingDays);
    s.setValue(kLogDir, LogDir);
    s.setValue(kLanguageSet6, Language);
    s.setValue(kExtraIDOn, ExtraIDOn);
    s.setValue(kFadeType, FadeType);
    s.setValue(kRecordNrChannels, RecordNrChannels);
    s.setValue(kRecordNrBits, RecordNrBits);
    s.setValue(kAutoRecordOn, AutoRecordOn);
    s.setValue(kOnLeavingEditor, onLeavingEditor);
    s.setValue(kEnablePhoneUI, EnablePhoneUI);
    s.setValue(kRtpTimeOut, RtpTimeOut);
    s.setValue(kRtpTimeOutAlarm, RtpTimeOutAlarm);
    s.setValue(kShowSipDisplayName, ShowSipDisplayName);
    s.setValue(kSipAnswerTimout, SipAnswerTimout);
    s.setValue(kThemeStyle, ThemeStyle);
    s.setValue(kDisplayTheme, DisplayTheme);
    s.remove(kPoroDIntegration);
    s.setValue(kSilenceDetectLevel, SilenceDetectLevel);
    s.setValue(kMuteBell, !GuestNotificationOn);

    if (AutoCheckUpdates && !checkedBefore) emit CheckForUpdates();
    raise();
    emit NewOptions();
    emit hideme();
}

void Options::GetFTPUploadCredentials(QString* user, QString* password) {
    if (user) *user = user->isEmpty() ? FTPUser : decrypt(*user);
    if (password) *password = password->isEmpty() ? FTPPassword : decrypt(*password);
}

void Options::GetUploadCredentials(QString* user, QString* password) {
    if (user) *user = WZTUser;
    if (password) *password = WZTPassword;
}

void Options::GetPhonebookCredentials(QString& url, QString* user, QString* password) {
    if (!user || !password) return;
    const QString builtinURL = QString::fromUtf8(BuiltinValue(kBuiltinPhonebookURL));
    if (!builtinURL.isEmpty() && url == builtinURL) {
        *user = QString::fromUtf8(BuiltinValue(kBuiltinPhonebookUser));
        *password = QString::fromUtf8(BuiltinValue(kBuiltinPhonebookPassword));
    } else if (url.isEmpty() || url == pbURL) {
        *user = pbUser;
        *password = pbPassword;
    } else if (url == pbFixedURL) {
        *user = pbFixedUser;
        *password = pbFixedPassword;
    }
}

void Options::SetUIforPlugins() {
    bool sip = false;
    const int pack = ControlZuzeLib ? ControlZuzeLib->ProtocolPack() : 11;
    for (const ProtocolEntry* p = GetProtocols(pack); p && p->protocol != PROTOCOL_LIST_END; ++p)
        if (p->protocol == PROTOCOL_SIP || p->protocol == PROTOCOL_AV_SIP || p->protocol == PROTOCOL_SC_SIP) sip = true;
    QTabWidget* tabs = ui->tabWidget;
    const int sipIndex = tabs->indexOf(ui->tab_SIP);
    if (sip && sipIndex < 0) tabs->addTab(ui->tab_SIP, tr("SIP"));
    if (!sip && sipIndex >= 0) tabs->removeTab(sipIndex);
    for (QWidget* page : {ui->tab_instance, ui->tab_ZuzePages})
        if (tabs->indexOf(page) >= 0) tabs->removeTab(tabs->indexOf(page));
}

void Options::retranslate() {
    ui->retranslateUi(this);
    addStationsItems();
    const char* defaults[3][2] = {{"Goal!", "Hold On"}, {"Call Me", "Call Us"}, {"Help", "To Busy"}};
    for (int i = 0; i < 3 && i < ShortMessages.size(); ++i)
        for (const char* text : defaults[i])
            if (ShortMessages[i] == QLatin1String(text)) ShortMessages[i] = tr(text);
}
