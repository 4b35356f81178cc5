// The caption pass of the settings dialog's form.
#include "OptionsForm.h"
#include "ThemedText.h"

namespace {

// Looks the text up under the context "Options", the name of the dialog class, so these captions
// share their translations with that class. A text that no loaded translation knows comes back
// unchanged, which leaves the English source text on screen.
QString tr(const char* text) { return QCoreApplication::translate("Options", text); }

// The lookup comes first and RequiredCaption() works on its result. The translation therefore
// stays filed under the bare word: "user" serves both the plain label and the required one.
QString required(const char* text) { return RequiredCaption(tr(text)); }

// Refills a combo box in the current language and keeps the selection by position, not by text,
// because the old text may no longer exist after a language change. With entry 2 of LoggingLevel
// selected, clear() drops the index to -1, the first addItem() makes it 0, and the last line puts
// it back to 2. The list must therefore keep its order between calls. The index-changed signals
// fire on the way unless the caller blocks them, and data attached to entries is lost.
void items(QComboBox* box, std::initializer_list<const char*> texts) {
    const int current = box->currentIndex();
    // The index has to be saved before this call, which resets it to -1. A box that was empty on
    // entry saves -1 and so ends filled but with nothing selected, until someone sets an index.
    box->clear();
    for (const char* t : texts) box->addItem(tr(t));
    box->setCurrentIndex(current);
}

// Finds the tab by its page, since page numbers shift when SetUIforPlugins() adds or removes
// pages. A page that is not in the widget at the moment gives -1 and is skipped. It gets no title
// from this pass, so whoever inserts it later must supply one.
void title(QTabWidget* tabs, QWidget* page, const char* text) {
    const int index = tabs->indexOf(page);
    if (index >= 0) tabs->setTabText(index, tr(text));
}

}  // namespace

// Writes the texts of the whole form and can run again after a language change: captions are
// overwritten and boxes with fixed entries are refilled in place, while lists of user data such as
// servers and extra_ids get just an accessible name. The widgets must exist beforehand. A few
// fields are also set to a fixed starting value, so stored settings have to be put into the
// controls after this pass, not before it.
void OptionsForm::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(tr("Options"));
    OK->setText(tr("Ok"));
    Cancel->setText(tr("Cancel"));
    title(tabWidget, tab_general, "General");
    title(tabWidget, tab_config, "Config");
    title(tabWidget, tab_Recording, "Recording");
    title(tabWidget, tab_SIP, "SIP");
    title(tabWidget, tab_upload, "Upload");
    title(tabWidget, tab_network, "Network");
    title(tabWidget, tab_instance, "Instance");
    title(tabWidget, tab_ZuzePages, "Zuze Pages");

    // General.
    label_display->setText(tr("Display"));
    // The tooltips must be set before the loop below, which reads them back as the button text
    // when there is no icon. In the other order such a button would show its previous tooltip, or
    // nothing on the first pass.
    radioTheme0->setToolTip(tr("Classic Style"));
    radioTheme1->setToolTip(tr("Grey Style"));
    radioTheme2->setToolTip(tr("Gold Style"));
    radioTheme3->setToolTip(tr("Modern Style"));
    // A theme without its picture shows its name.
    for (QRadioButton* r : {radioTheme0, radioTheme1, radioTheme2, radioTheme3})
        r->setText(r->icon().isNull() ? r->toolTip() : QString());
    radioLightTheme->setText(tr("Light Theme"));
    radioDarkTheme->setText(tr("Dark Theme"));
    radioSystemTheme->setText(tr("System"));
    checkDiffColor->setText(tr("Differentiate without Color"));
    rt_clock->setText(tr("Large Clock Display"));
    label_audioin->setText(tr("Audio In"));
    // The source text is the lookup key character by character, including the two spaces before
    // "lock". Changing it means changing the translation entry too.
    micsliderlock->setText(tr("Microphone Fader  lock"));
    micFaderAsLevel->setText(tr("Microphone Fader as Level Control"));
    MicMuteNotCue->setText(tr("Mic Mute instead of Cue"));
    PoroDIntegration->setText(tr("PORO-D Integration"));
    checkSilenceDetect->setText(tr("Silence detection below :"));
    // An edit field has no caption of its own for a screen reader, so it repeats the words of the
    // check box it belongs to. The same is done for the other fields and boxes below.
    editSilenceLevel->setAccessibleName(tr("Silence detection below :"));
    // The sign is a fixed label and the field holds the bare figure: "-", "80" and "dB" together
    // read as the -80 that SilenceDetectLevel starts with.
    label_16->setText("-");
    label_15->setText(tr("dB"));
    // Overwrites what the field held on each pass, so the stored level has to be filled in again
    // afterwards.
    editSilenceLevel->setText("80");
    label_connection->setText(tr("Connection"));
    buttonguard->setText(tr("Button Guard"));
    connectionquality->setText(tr("Show Advanced Streaming Information (jitter .. )"));
    cpuinfo->setText(tr("Show CPU usage in Info window"));
    checkGuestNotification->setText(tr("New guest notification"));
    labelRTPalarm->setText(tr("Connection Lost Alert:"));
    // The position equals the number of seconds, with 0 for "Off": entry 3 is "at 3 seconds". A
    // new entry in the middle would break that match.
    items(rtp_alarm, {"Off", "at 1 second loss", "at 2 seconds", "at 3 seconds", "at 4 seconds", "at 5 seconds"});
    labelNIC->setText(tr("Network interface"));
    nic_info->setAccessibleName(tr("Network interface Info"));
    AutoConnectAtStartup->setText(tr("Auto Connect on Startup"));
    AutoCallForward->setText(tr("Call forward automatically"));
    number_label->setText(tr("number On"));
    numberoff_label->setText(tr("number Off"));
    number->setAccessibleName(tr("number on"));
    numberoff->setAccessibleName(tr("number off"));
    label_5->setText(tr("Logging level :"));
    // In this class LoggingLevel is the combo box, not the int of the same name in Options. The
    // entries run from silent to most detailed, starting with "OFF" at 0.
    items(LoggingLevel, {"OFF", "CALLS", "EVENTS", "DETAILED"});
    LoggingLevel->setAccessibleName(tr("log level"));
    label_6->setText(tr("Keep log file:"));
    // Here the position is a choice and not a number of days: 1 is "per Day" and 2 "per 2 Days",
    // but 3 is "per Week" and 6 has no limit.
    items(LoggingDays, {"per Session", "per Day", "per 2 Days", "per Week", "per Month", "per Year", "Indefinitly"});
    LoggingDays->setAccessibleName(tr("keep log files"));
    ChooseLocation_Log->setText(tr("Log files Base Location :"));
    ChooseLocation_Log->setAccessibleName(tr("choose log files base location"));
    gotoLog->setText(tr("Show Files"));
    gotoLog->setAccessibleName(tr("Show log files"));
    logfilelocation->setAccessibleName(tr("log files base location"));

    // Config.
    label_8->setText(tr("User Data:"));
    BackupData->setText(tr("Backup"));
    RestoreData->setText(tr("Restore"));
    label_7->setText(tr("Language:"));
    AutoUpdateCheck->setText(tr("Check for updates automatically"));
    pblabel->setText(tr("Default Phonebook:"));
    pbURL_label->setText(tr("URL"));
    pbuser_label->setText(tr("user"));
    pbpassword_label->setText(tr("password"));
    // The visible labels say just "user" or "password", which also occur on the SIP and upload
    // pages. The accessible names add the section so that the fields can be told apart without
    // seeing the layout.
    pbURL->setAccessibleName(tr("phonebook url"));
    pbuser->setAccessibleName(tr("phonebook user"));
    pbpassword->setAccessibleName(tr("phonebook password"));
    LoadPhonebook->setText(tr("Load now"));
    AutoLoadPhonebook->setText(tr("Reload at startup"));
    label_13->setText(tr("Load Configuration"));
    update_config->setText(tr("Reload remote configuration"));
    // Sets the bare caption. Anything shown behind it in the same label must be appended again
    // after the pass.
    config_lastloaded->setText(tr("Last loaded:"));

    // Recording.
    label_2->setText(tr("Recording location:"));
    ChooseLocation->setText(tr("Choose..."));
    recordinglocation->setAccessibleName(tr("recording location"));
    labelRecording->setText(tr("Recording Mode:"));
    groupChannels_label->setText(tr("Recording Channels:"));
    checkAsStation->setText(tr("as Station"));
    checkMono->setText(tr("Mono"));
    checkStereo->setText(tr("Stereo"));
    label_12->setText(tr("Recording Format:"));
    check16bit->setText(tr("16 bit"));
    check24bit->setText(tr("24 bit"));
    autoRecord->setText(tr("Auto Record"));
    autoloadrec->setText(tr("Auto load recordings for Playing"));
    autoplayfile->setText(tr("Play loaded file in return stream at auto answer"));
    labelEdit->setText(tr("Edit Fade Type:"));
    items(editFadeType, {"Linear", "Log", "dB Log"});
    label_Leave->setText(tr("On leaving the Audio Editor, the changes will automatically be:"));
    checkEditorSave->setText(tr("Saved"));
    checkEditorCancel->setText(tr("Cancelled"));
    checkEditorAsk->setText(tr("Ask on Close"));

    // SIP.
    label->setText(tr("Identity"));
    userLabel->setText(tr("user"));
    label_4->setText(tr("password"));
    sipserver_label->setText(tr("SIP server"));
    displaynameLabel->setText(tr("displayname"));
    User->setAccessibleName(tr("sip user"));
    Password->setAccessibleName(tr("sip password"));
    sipserveredit->setAccessibleName(tr("sip server"));
    sipdisplayname->setAccessibleName(tr("sip displayname"));
    extra_id_on->setText(tr("Use extra identities for incoming calls"));
    extra_ids->setAccessibleName(tr("extra identities for incoming calls"));
    add_id->setText(tr("New"));
    remove_id->setText(tr("Remove"));
    userLabel_3->setText(tr("name"));
    // User, password and server of an extra identity are marked as required, while name and
    // display name stay plain. This concerns the caption alone; nothing is checked here.
    userLabel_2->setText(required("user"));
    label_11->setText(required("password"));
    sipserver_label_2->setText(required("SIP server"));
    extra_id_displaynamelabel->setText(tr("displayname"));
    extra_id_name->setAccessibleName(tr("name"));
    extra_id_User->setAccessibleName(tr("sip user"));
    extra_id_Password->setAccessibleName(tr("sip password"));
    extra_id_server->setAccessibleName(tr("sip server"));
    extra_id_displayname->setAccessibleName(tr("sip displayname"));
    label_3->setText(tr("General"));
    ringtone->setText(tr("Ringtone"));
    ringtones->setAccessibleName(tr("Ringtone"));
    // Searches for the literal entry "Ringtone", not its translation. If the box has no such
    // entry, findText() gives -1 and the selection is cleared. Either way an earlier choice is
    // lost and has to be restored after the pass.
    ringtones->setCurrentIndex(ringtones->findText("Ringtone"));
    playRingTone->setText(tr("Play"));
    ipv6->setText(tr("Use IPV6 when available"));
    phoneUI->setText(tr("Dial Pad"));
    autoanswer->setText(tr("Auto answer"));
    showDisplayName->setText(tr("Show users displayname"));
    label_sip_answertimeout->setText(tr("Call Answer timeout"));
    rtpport_label->setText(tr("rtp port"));
    rtp_timeout_label->setText(tr("Framing timeout"));
    // As with rtp_alarm, the position is the number of seconds, and the last entry, 5, corresponds
    // to the starting value of RtpTimeOut.
    items(rtp_timeout, {"Off", "1 second", "2 seconds", "3 seconds", "4 seconds", "5 seconds"});
    presence->setText(tr("Presence"));
    checkSipPlus->setText(tr("SIP+"));
    sipmessages->setText(tr("Messages"));
    label_18->setText(tr("Shortcut Messages"));
    editButton1->setAccessibleName(tr("Short Message 1"));
    editButton2->setAccessibleName(tr("Short Message 2"));
    editButton3->setAccessibleName(tr("Short Message 3"));
    stationsNrMax_label->setText(tr("Show stations"));

    // Upload.
    FTP->setText(tr("FTP"));
    servers->setAccessibleName(tr("FTP Servers"));
    newServer->setText(tr("New Server"));
    removeServer->setText(tr("Remove Server"));
    FTPservername_label->setText(tr("name"));
    FTPservername->setAccessibleName(tr("name"));
    FTP_uploadurl_label->setText(required("URL"));
    FTP_uploadURL->setAccessibleName(tr("Url"));
    FTP_uploaddir_label->setText(tr("directory"));
    FTP_uploadDir->setAccessibleName(tr("ftp directory"));
    FTP_uploaduser_label->setText(required("user"));
    FTP_uploadUser->setAccessibleName(tr("ftp user"));
    FTP_uploadpassword_label->setText(required("password"));
    FTP_uploadPassword->setAccessibleName(tr("ftp password"));
    FTP_reporter_label->setText(tr("reporter"));
    FTP_reporter->setAccessibleName(tr("reporter"));
    FTP_country_label->setText(tr("country code"));
    FTP_country->setAccessibleName(tr("ftp country code"));
    FTP_organisation_label->setText(tr("organisation"));
    FTP_organisation->setAccessibleName(tr("ftp organisation"));
    uploadurl_label->setText(required("URL"));
    uploadURL->setAccessibleName(tr("norda url"));
    uploaduser_label->setText(required("user"));
    uploadUser->setAccessibleName(tr("norda user"));
    uploadpassword_label->setText(required("password"));
    uploadPassword->setAccessibleName(tr("norda password"));
    reporter_label->setText(tr("author"));
    reporter->setAccessibleName(tr("norda author"));
    organisation_label->setText(tr("id"));
    organisation->setAccessibleName(tr("norda id"));
    STORY_on->setText(tr("Story"));
    STORY_Cloud_on->setText(tr("Cloud Destination"));
    STORY_Cloud_dest->setAccessibleName(tr("Cloud Destination"));
    StoryDir->setAccessibleName(tr("Cloud Destination"));
    // Dots need no translation, but they tell a screen reader nothing, hence the accessible name
    // set above.
    StoryDir->setText("..");
    STORY_FTP_on->setText(tr("FTP Destination"));
    STORY_FTP_dest->setAccessibleName(tr("FTP Destination"));
    STORY_organisation_label->setText(tr("organisation"));
    STORY_organisation->setAccessibleName(tr("organisation"));
    STORY_author_label->setText(tr("author"));
    STORY_author->setAccessibleName(tr("author"));

    // Network.
    labelNIC_ls->setText(tr("Network interface"));
    nic_combo_ls->setAccessibleName(tr("Network interface"));
    UPNP->setText(tr("Enable UPNP network tools"));
    // The two literals join into one lookup text, so the space after "it" belongs to the key. The
    // label shows it as rich text, and a translation has to carry the tags along.
    label_upnp->setText(tr("For Port-forward Set and Test.<br>Not all routers support UPNP by default, make sure it "
                           "is <b>also</b> enabled in your router at least for this computer."));
    net_info->setAccessibleName(tr("Network interface Info"));

    // Instance.
    label_9->setText(tr("Identity"));
    embername_label->setText(tr("instance name"));
    embername->setAccessibleName(tr("instance name"));
    emberastitle->setText(tr("Show instance name as Window title"));
    emberastag->setText(tr("Show instance name as Group Tag"));
    widget->setAccessibleName(tr("Tag color selector"));
    // The order must match the colors array of the form: entry 0, "grey", names colors[0] and
    // entry 12, "dark green", names colors[12]. A further colour needs an entry here, a widget in
    // the array and a higher loop bound.
    const char* colourNames[] = {"grey",     "orange",   "skin pink",   "yellow",     "dark pink",
                                 "old pink", "red",      "light blue",  "mid blue",   "dark blue",
                                 "ligth green", "mid green", "dark green"};
    for (int k = 0; k < 13; ++k) {
        colors[k]->setToolTip(tr(colourNames[k]));
        colors[k]->setAccessibleName(tr(colourNames[k]));
    }
    checkAutoGrid->setText(tr("Snap to Grid on Move"));
    // The placeholder disappears as soon as something is typed, so the same text is also given as
    // the accessible name.
    poscolumns->setPlaceholderText(tr("Max Number of columns"));
    poscolumns->setAccessibleName(tr("Max Number of columns"));
    port_label->setText(tr("Ember+ port"));
    emberport->setAccessibleName(tr("Ember+ port"));
    pushTestPort->setText(tr("Test Reachability"));
    label_17->setText(tr("Vexa Bastion MX"));
    checkMXlocal->setText(tr("Connect to MX on this PC"));
    checkMXremote->setText(tr("Connect to Remote MX on :"));
    checkMXremote->setAccessibleName(tr("Connect to Remote MX on :"));
    // The field completes the sentence begun by the check box, so both carry the same name.
    mxremoteurl->setAccessibleName(tr("Connect to Remote MX on :"));
    mxremoteurl->setPlaceholderText(tr("192.168.1.20 or mixer.local/mx"));

    // Zuze Pages.
    webUrl_label->setText(required("URL"));
    webUrl->setAccessibleName(tr("Url"));
    enablePrompter->setText(tr("Notes"));
    prompterFontLabel->setText(tr("Font Size (px)"));
    prompterFontLabel->setAccessibleName(tr("Font Size (px)"));
    prompterFontSize->setAccessibleName(tr("Font Size (px)"));
    checkAsPrompter->setText(tr("Prompter"));
    labelSpeed->setText(tr("Max Speed"));
    prompterSpeedMax->setAccessibleName(tr("Max Speed"));
    enableSoundBites->setText(tr("Soundbites"));
    label_10->setText(tr("Nr Column"));
    SoundBitesColumns->setAccessibleName(tr("Nr Column"));
    // Puts the column count back to 3 on each pass; a stored count must be written after it.
    SoundBitesColumns->setText("3");
    tableSoundBites->setAccessibleName(tr("Soundbites"));
    label_14->setText(tr("Button"));
    // Listed in the same order as the buttons in the loop below, which pairs them by counting.
    const char* transportNames[] = {"Add Button", "Move Button Left", "Move Button right", "Remove Button"};
    int i = 0;
    for (QPushButton* b : {addButton, leftButton, rightButton, removeButton}) {
        b->setToolTip(tr(transportNames[i]));
        // The counter moves on in this second use, so both texts of a button come from the same
        // entry: addButton takes entry 0 twice, then leftButton entry 1. Advancing it one line
        // earlier would shift the accessible names by one and read past the end at removeButton.
        b->setAccessibleName(tr(transportNames[i++]));
    }
    file_label->setText(tr("Sound File"));
    SoundBitesFile->setAccessibleName(tr("Sound File"));
    SoundBitesChoose->setAccessibleName(tr("Sound File"));
    SoundBitesChoose->setText("...");
    name_label->setText(tr("Alias"));
    SoundBitesName->setAccessibleName(tr("Alias"));
    SoundBitesColor->setAccessibleName(tr("Color"));
}
