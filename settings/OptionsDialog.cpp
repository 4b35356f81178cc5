// The settings dialog's show, hide and page handling and its small slots.
#include <QDate>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include "CZuzeLib.h"
#include "FileDialogs.h"
#include "Options.h"
#include "OptionsForm.h"
#include "SettingsKeys.h"
#include "WindowPosition.h"
#include "inisettings.h"

using namespace SettingsKeys;

namespace {

// Compared with the item data of comboRecord, not with its row. Mode 4 happens to sit in row 4,
// but mode 6 sits in row 0.
constexpr int kModeSeparateChannels = 4;
constexpr int kModeInputDirect = 6;
// Passed in place of a channel count for direct input, where the channel buttons have no say.
constexpr int kChannelsInputDevice = -2;
constexpr int kPaintPauseMs = 50;
// Runs parallel to kRecordModeNames: position 3, for instance, pairs mode 1 with the OUT and IN
// mix. Change both arrays together, and with them the loop bound of 6 in showEvent.
const int kRecordModes[] = {6, 0, 2, 1, 4, 5};
// QT_TRANSLATE_NOOP merely marks the texts for the translation files; tr() in showEvent turns them
// into the current language.
const char* const kRecordModeNames[] = {QT_TRANSLATE_NOOP("Options", "Audio input direct"),
                                        QT_TRANSLATE_NOOP("Options", "OUT stream"),
                                        QT_TRANSLATE_NOOP("Options", "IN stream"),
                                        QT_TRANSLATE_NOOP("Options", "OUT and IN stream Mix"),
                                        QT_TRANSLATE_NOOP("Options", "OUT and IN stream as separate channels"),
                                        QT_TRANSLATE_NOOP("Options", "OUT and IN stream as separate files")};

// The controller's recording entries, reached once the controller offers
// them; until then the remaining time stays empty and no folder is checked.
template <typename C>
auto remainTime(C* c, const QString& folder, int channels, int bits, int)
    -> decltype(c->getRecordRemainTime(folder, channels, bits, false)) {
    return c->getRecordRemainTime(folder, channels, bits, false);
}
// Chosen when the overload above drops out because its decltype does not compile for C. Callers
// pass a literal 0, which matches int exactly and long by conversion, so the int overload wins
// when both are viable.
template <typename C>
QString remainTime(C*, const QString&, int, int, long) {
    return QString();
}
template <typename C>
auto setRecordFile(C* c, const QString& folder, int) -> decltype(c->SetRecordFile(folder, QString(), -1, QString())) {
    // Name, counter and template are fixed trial values; validateRecordingFolder puts the real
    // ones aside before it comes here.
    return c->SetRecordFile(folder, QStringLiteral("testikel"), -1, QStringLiteral("%b_%n"));
}
template <typename C>
bool setRecordFile(C*, const QString&, long) {
    return false;
}

// Taking QWidget pointers lets one braced list mix labels, edits and buttons.
void showAll(std::initializer_list<QWidget*> widgets, bool on) {
    for (QWidget* w : widgets) w->setVisible(on);
}

}  // namespace

// Refills the controls from the members, so edits abandoned with Cancel do not reappear at the
// next opening. Handlers that read controls are called after those controls are set, so keep the
// order.
void Options::showEvent(QShowEvent* event) {
    OptionsForm& f = *ui;
    // 1.-2. Interfaces, identities and upload servers.
    initNICList();
    f.extra_id_on->setChecked(ExtraIDOn != 0);
    // setChecked emits no clicked signal, so on_extra_id_on_clicked does not run here and the
    // frame has to be hidden by hand.
    if (ExtraIDOn == 0) f.extra_ids_frame->hide();
    initSIPIdentitiesList();
    initFTPServerList();

    // 3. Upload page.
    f.FTP_country->setText(FTPCountry);
    f.FTP_organisation->setText(FTPOrganisation);
    f.FTP_reporter->setText(FTPReporter);
    f.FTP->setChecked(FTPOn);
    f.STORY_FTP_on->setChecked(StoryOutput != 0);
    f.STORY_Cloud_dest->setText(StoryCloud);
    f.STORY_author->setText(StoryAuthor);
    f.STORY_organisation->setText(StoryOrganisation);
    f.STORY_on->setChecked(STORYOn);
    f.uploadURL->setText(WZTURL);
    f.reporter->setText(Reporter);
    f.organisation->setText(Organisation);
    f.uploadUser->setText(WZTUser);
    f.uploadPassword->setText(WZTPassword);
    f.WZT->setChecked(WZTOn);
    // Called directly because toggled is emitted only on a change; a box already in the right
    // state would leave the visibility of its fields unset.
    on_WZT_toggled(f.WZT->isChecked());

    // 4. SIP identity.
    f.Password->setText(DefaultPassword);
    f.User->setText(DefaultUser);
    f.sipdisplayname->setText(SipDisplayname);
    f.sipserveredit->setText(DefaultSipServer);
    f.rtpportedit->setText(RTPPort);
    f.ipv6->setChecked(EnableIPV6 != 0);
    f.autoanswer->setChecked(AutoAnswer);

    // 5.
    f.pbURL->setText(pbURL);
    f.pbuser->setText(pbUser);
    f.pbpassword->setText(pbPassword);
    f.AutoLoadPhonebook->setChecked(pbAutoLoad);
    f.AutoConnectAtStartup->setChecked(AutoConnectAtStartup);
    f.MicMuteNotCue->setChecked(MicMuteNotCue);
    f.recordinglocation->setText(DefaultRecordingFolder);
    f.AutoUpdateCheck->setChecked(AutoCheckUpdates);
    f.connectionquality->setChecked(ShowConnectionQuality);
    f.cpuinfo->setChecked(ShowCPUinfo);
    f.ringtone->setChecked(SipRingtone);
    f.ringtoneframe->hide();

    // 6. Recording modes, translated now.
    f.comboRecord->clear();
    // The mode travels as item data, so later code can read it whatever the row or language.
    for (int i = 0; i < 6; ++i) f.comboRecord->addItem(tr(kRecordModeNames[i]), kRecordModes[i]);
    // Finds the row by mode: a stored 1 selects row 3, a stored 6 row 0. An unknown mode gives -1,
    // which leaves nothing selected.
    f.comboRecord->setCurrentIndex(f.comboRecord->findData(ReturnStreamRecording));

    // 7.
    f.autoloadrec->setChecked(AutoLoadRecording);
    f.buttonguard->setChecked(ButtonGuard);
    f.micFaderAsLevel->setChecked(MicFaderAsLevel);
    f.micsliderlock->setChecked(MicSliderLock);
    f.AutoCallForward->setChecked(AutoCallForward);
    f.rt_clock->setChecked(ShowClock);
    f.checkDiffColor->setChecked(DifferentiateWithoutColor);
    f.number->setText(CFNumber);
    f.numberoff->setText(CFNumberOff);
    on_AutoCallForward_toggled(AutoCallForward);

    // 8.-10.
    f.config_lastloaded->setText(tr("Last loaded: ") + ConfigLoaded);
    f.LoggingLevel->setCurrentIndex(LoggingLevel);
    f.LoggingDays->setCurrentIndex(LoggingDays);
    f.logfilelocation->setText(LogDir);
    f.emberport->setText(QString::number(EmberPort));
    f.embername->setText(EmberName);
    f.emberastitle->setChecked(EmberNameAsTitle);
    f.emberastag->setChecked(EmberNameAsTag);
    f.EmberTagColor->setStyleSheet(QString("QFrame{background-color: %1}").arg(EmberTagColor()));

    // 11.-13.
    f.autoplayfile->setChecked(AutoPlayFile);
    // A value above 0 ticks the box. At 0 the columns field keeps its present text instead of
    // showing a zero.
    f.checkAutoGrid->setChecked(AutoGrid > 0);
    if (AutoGrid != 0) f.poscolumns->setText(QString::number(AutoGrid));
    // findData gives -1 for a language that is not on offer; the present selection then stays.
    const int language = f.LanguageSet->findData(Language);
    if (language >= 0) f.LanguageSet->setCurrentIndex(language);
    f.rtp_alarm->setCurrentIndex(RtpTimeOutAlarm);

    // 14. Focus and geometry.
    setFocus(Qt::OtherFocusReason);
    AdjustWindowPosition(this, &Geometry);

    // 15.-19.
    f.stationsNrMax->setCurrentIndex(StationsNrMax == 5 ? 0 : 1);
    f.editFadeType->setCurrentIndex(FadeType);
    f.autoRecord->setChecked(AutoRecordOn);
    (RecordNrBits >= 20 ? f.check24bit : f.check16bit)->setChecked(true);
    (RecordNrChannels == 1 ? f.checkMono : RecordNrChannels == 2 ? f.checkStereo : f.checkAsStation)->setChecked(true);
    // Reads the folder, the recording mode and both button groups, so it has to follow all of
    // them.
    on_RecordingFormatChanged();
    // Read afresh, with the member's own value as default when the key is absent. Then 1 picks
    // save, 2 picks ask and any other number cancel.
    if (inisettings) onLeavingEditor = inisettings->value(kOnLeavingEditor, onLeavingEditor).toInt();
    (onLeavingEditor == 1 ? f.checkEditorSave : onLeavingEditor == 2 ? f.checkEditorAsk : f.checkEditorCancel)
        ->setChecked(true);
    f.phoneUI->setChecked(EnablePhoneUI);

    // 20.-21.
    QDialog::showEvent(event);
    // currentChanged does not fire when the general page is already in front, so its interface
    // details are refreshed here.
    if (f.tabWidget->currentWidget() == f.tab_general) updateNicInfo();

    // 22. Style and theme.
    (ThemeStyle == 0 ? f.radioLightTheme : ThemeStyle == 1 ? f.radioDarkTheme : f.radioSystemTheme)->setChecked(true);
    QRadioButton* themes[] = {f.radioTheme0, f.radioTheme1, f.radioTheme2, f.radioTheme3};
    // Themes 0 to 2 pick the button of that number; any other value, such as 3, 7 or -1, falls to
    // the last button.
    themes[(DisplayTheme >= 0 && DisplayTheme <= 2) ? DisplayTheme : 3]->setChecked(true);

    // 23.-24.
    f.PoroDIntegration->setChecked(PoroDIntegrationOn);
    f.checkGuestNotification->setChecked(GuestNotificationOn);
    // The sign carries on or off and the magnitude the level: 30 shows "30" ticked, -30 shows "30"
    // unticked.
    f.editSilenceLevel->setText(QString::number(std::abs(SilenceDetectLevel)));
    f.checkSilenceDetect->setChecked(SilenceDetectLevel > 0);
}

// Runs however the dialog gets hidden, so the window position is kept without pressing OK.
void Options::hideEvent(QHideEvent* event) {
    Geometry = getWindowPosition(this);
    if (inisettings) inisettings->setValue(kGeometry, Geometry);
    QDialog::hideEvent(event);
}

// A close event starts out accepted, so the window still hides and hideEvent still runs, but
// QDialog's own handling, which calls reject(), is left out.
void Options::closeEvent(QCloseEvent*) {}

void Options::resizeEvent(QResizeEvent* event) { QDialog::resizeEvent(event); }

void Options::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }

// Both the index and indexOf can be -1, for no page and for a page not in the widget. Without the
// lower bound those two would match.
void Options::on_tabWidget_currentChanged(int index) {
    if (index >= 0 && index == ui->tabWidget->indexOf(ui->tab_general)) updateNicInfo();
}

// Hands the controller the member Nic, not the choice in the combo box. Hiding is left to the
// receiver of hideme, and the fields are reset by the next showEvent.
void Options::on_Cancel_clicked() {
    if (ControlZuzeLib) ControlZuzeLib->SetNIC(Nic, false);
    emit hideme();
}

// With the eight pages from setupUi, 0 to 7 bring up a page, while -1 or 8 hides configframe and
// leaves the page as it is.
void Options::showTab(int index, QString) {
    ConfigOn = false;
    if (index >= 0 && index < ui->tabWidget->count())
        ui->tabWidget->setCurrentIndex(index);
    else
        ui->configframe->hide();
}

// Looked up at call time, so it stays right when pages are moved; -1 if the page is not in the tab
// widget.
int Options::ixTabRecording() const { return ui->tabWidget->indexOf(ui->tab_Recording); }

// Gives the text in the field, which can be a folder picked but not yet confirmed.
QString Options::recordinglocation() const { return ui->recordinglocation->text(); }

// Changes the field alone: neither the folder check nor the remaining time is run.
void Options::setRecordinglocation(QString& folder) { ui->recordinglocation->setText(folder); }

// The members change even without a settings store; the name field follows at the next showEvent.
void Options::changeEmberName(const QString& name, int groupTag) {
    EmberName = name;
    EmberGroupTag = groupTag;
    if (!inisettings) return;
    inisettings->setValue(kEmberName, EmberName);
    inisettings->setValue(kEmberGroupTag, EmberGroupTag);
}

void Options::on_AutoCallForward_toggled(bool on) {
    showAll({ui->number_label, ui->number, ui->numberoff_label, ui->numberoff}, on);
}

void Options::on_FTP_toggled(bool on) {
    OptionsForm& f = *ui;
    showAll({f.FTPservername_label, f.FTPservername, f.FTP_uploadDir, f.FTP_uploaddir_label, f.FTP_uploadURL,
             f.FTP_uploadurl_label, f.FTP_uploadUser, f.FTP_uploaduser_label, f.FTP_uploadPassword,
             f.FTP_uploadpassword_label, f.FTP_reporter, f.FTP_reporter_label, f.FTP_organisation,
             f.FTP_organisation_label, f.FTP_country, f.FTP_country_label},
            on);
    // Switching off also hides the server list and its buttons. Switching on leaves these three as
    // they are.
    if (!on) showAll({f.servers, f.newServer, f.removeServer}, false);
}

void Options::on_WZT_toggled(bool on) {
    OptionsForm& f = *ui;
    showAll({f.uploadUser, f.uploaduser_label, f.uploadPassword, f.uploadpassword_label, f.reporter, f.reporter_label,
             f.uploadURL, f.uploadurl_label, f.organisation, f.organisation_label},
            on);
}

void Options::on_STORY_on_toggled(bool on) {
    OptionsForm& f = *ui;
    showAll({f.StoryDir, f.STORY_Cloud_dest, f.STORY_Cloud_on, f.STORY_author, f.STORY_author_label,
             f.STORY_organisation, f.STORY_organisation_label},
            on);
    if (!on) showAll({f.STORY_FTP_on, f.STORY_FTP_dest}, false);
}

void Options::on_presence_toggled(bool on) { showAll({ui->stationsNrMax_label, ui->stationsNrMax}, on); }

void Options::on_checkSipPlus_toggled(bool on) {
    showAll({ui->frameSipPlus, ui->stationsNrMax_label, ui->stationsNrMax}, on);
}

void Options::on_sipmessages_toggled(bool on) { ui->frameShortcuts->setVisible(on); }

void Options::on_enableWebview_toggled(bool on) { showAll({ui->webUrl_label, ui->webUrl}, on); }

void Options::on_enablePrompter_toggled(bool on) { ui->PrompterFrame->setVisible(on); }

void Options::on_enableSoundBites_toggled(bool on) { ui->SoundBitesFrame->setVisible(on); }

void Options::on_extra_id_on_clicked(bool on) { ui->extra_ids_frame->setVisible(on); }

// Together with the next slot this allows local, remote or neither, but not both. The slots cannot
// set each other off, since setChecked emits no clicked.
void Options::on_checkMXlocal_clicked() {
    if (ui->checkMXlocal->isChecked()) ui->checkMXremote->setChecked(false);
}

void Options::on_checkMXremote_clicked() {
    if (ui->checkMXremote->isChecked()) ui->checkMXlocal->setChecked(false);
}

// An empty result means that no folder was chosen, and the field keeps its text.
void Options::chooseFolder(QLineEdit* field, const QString& caption) {
    const QString folder = ChooseFolder(this, caption, field->text());
    if (!folder.isEmpty()) field->setText(folder);
}

void Options::on_ChooseLocation_clicked() {
    const QString before = ui->recordinglocation->text();
    chooseFolder(ui->recordinglocation, tr("Choose location to record to"));
    // Cancelling or picking the same folder ends here, which spares the controller a trial set-up.
    if (ui->recordinglocation->text() == before) return;
    validateRecordingFolder(ui->recordinglocation->text());
    on_RecordingFormatChanged();
}

void Options::on_ChooseLocation_Log_clicked() {
    chooseFolder(ui->logfilelocation, tr("Choose Log files base location for all Instances"));
}

void Options::on_StoryDir_clicked() { chooseFolder(ui->STORY_Cloud_dest, tr("Choose Cloud Directory")); }

void Options::NewDefaultFolder(QString folder) {
    // Showing comes first because showEvent puts DefaultRecordingFolder into the field; a folder
    // written before that would be lost.
    show();
    activateWindow();
    raise();
    setFocus();
    if (folder.isEmpty()) return;
    ui->recordinglocation->setText(folder);
    validateRecordingFolder(folder);
    on_RecordingFormatChanged();
}

void Options::validateRecordingFolder(const QString& folder) {
    // The controller reports an unusable folder through its own signal.
    // The check sets up a trial recorder there; the set-up in use comes
    // back afterwards, so a folder chosen and then cancelled is never
    // recorded to (OK hands the chosen folder on as the recording folder).
    CZuzeLib* c = ControlZuzeLib;
    if (!c) return;
    // These copies have to be taken before the trial call, which passes its own name, counter and
    // template.
    const QString folderBefore = c->m_recordFolder;
    const QString nameBefore = c->m_recordBaseName;
    const QString templateBefore = c->m_recordTemplate;
    const int counterBefore = c->m_recordCounter;
    if (setRecordFile(c, folder, 0) || folderBefore.isEmpty()) return;
    c->SetRecordFile(folderBefore, nameBefore, counterBefore, templateBefore);
}

// Bits count as 24 unless the 16 bit button is on. Channels are 1 for mono, 2 for stereo and 0 for
// the station setting.
void Options::on_RecordingFormatChanged() {
    const int bits = ui->check16bit->isChecked() ? 16 : 24;
    int channels = ui->checkMono->isChecked() ? 1 : ui->checkStereo->isChecked() ? 2 : 0;
    if (ui->comboRecord->currentData().toInt() == kModeInputDirect && ui->comboRecord->currentIndex() >= 0)
        channels = kChannelsInputDevice;
    if (ControlZuzeLib)
        ui->labelRecRemain->setText(remainTime(ControlZuzeLib, ui->recordinglocation->text(), channels, bits, 0));
}

void Options::on_RecordingComboChanged(int) {
    OptionsForm& f = *ui;
    // Without a selection the data would convert to 0, which is the mode of the OUT stream, so -1
    // keeps the two apart.
    const int mode = f.comboRecord->currentIndex() >= 0 ? f.comboRecord->currentData().toInt() : -1;
    if (mode == kModeSeparateChannels) {
        showAll({f.groupChannels, f.groupChannels_label}, false);
        // This mode fixes stereo, and the remaining time is worked out again for two channels.
        f.checkStereo->setChecked(true);
        showAll({f.checkMono, f.checkAsStation}, false);
        on_RecordingFormatChanged();
    } else if (mode == kModeInputDirect) {
        showAll({f.groupChannels_label, f.groupChannels}, false);
    } else {
        // Brings back the two buttons that the separate channels mode hides one by one;
        // checkStereo itself is not hidden by that mode.
        showAll({f.groupChannels_label, f.groupChannels, f.checkMono, f.checkAsStation}, true);
    }
}

void Options::on_LoadPhonebook_clicked() {
    pbURL = ui->pbURL->text();
    pbPassword = ui->pbpassword->text();
    pbUser = ui->pbuser->text();
    if (inisettings) {
        storeCredential(*inisettings, kPhonebookURL, pbURL);
        storeCredential(*inisettings, kPhonebookUser, pbUser);
        storeCredential(*inisettings, kPhonebookPassword, pbPassword);
        // The three keys have just been written anew, so they leave the set of unreadable ones.
        for (const char* key : {kPhonebookURL, kPhonebookUser, kPhonebookPassword})
            unreadableKeys.remove(QString::fromLatin1(key));
    }
    // Sent last: the signal carries just the URL, so user and password must already be in the
    // members.
    emit NewPbURL(pbURL);
}

void Options::on_BackupData_clicked() {
    emit hideme();
    const QString proposed = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/" +
                             QString("VEXAATLAS-Backup-%1.zip").arg(QDate::currentDate().toString("yyyy-MM-dd"));
    const QString path =
        ChooseFileToSave(this, tr("Choose File Destination for Backup"), proposed, tr("Zip Archive (*.zip)"));
    if (!path.isEmpty()) emit signalBackupData(path);
}

void Options::on_RestoreData_clicked() {
    emit hideme();
    const QString path = ChooseFileToOpen(
        this, tr("Choose Archive File to Restore"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), tr("Zip Archive (*.zip)"));
    if (!path.isEmpty()) emit signalRestoreData(path);
}

void Options::on_update_config_clicked() {
    ui->config_lastloaded->setText(tr("Loading..."));
    // setText merely schedules a repaint. The pause and processEvents let the text appear before
    // reloadConfig, whose directly connected receivers run before emit returns.
    QThread::msleep(kPaintPauseMs);
    QCoreApplication::processEvents();
    emit reloadConfig();
}

// Same signal as the button sends, for a path that is already known; an empty path is ignored.
void Options::doBackupData(QString path) {
    if (!path.isEmpty()) emit signalBackupData(path);
}

void Options::doRestoreData(QString path) {
    if (!path.isEmpty()) emit signalRestoreData(path);
}
