// The settings dialog's form, built in code: eight tab pages with every
// control that carries a setting, each named by its object name so that the
// dialog's on_<name>_<signal> slots bind by name. The dialog owns the form
// object; the widgets are children of the dialog (Qt parents). GUI thread.
#pragma once

#include <QtWidgets>

// Holds pointers only and deletes nothing: Qt parents delete the widgets, so once the dialog is
// gone each pointer here dangles. Slots bind through the object name at run time, so if a member
// is renamed but its object name or slot is not kept in step, the compiler does not notice.
class OptionsForm {
public:
    // Builds every page into dialog (pages in form order, tab 0 current).
    void setupUi(QDialog* dialog);
    // Sets every translated caption, tooltip, accessible name and item text
    // (tab titles through each page's index, so a removed page is skipped).
    void retranslateUi(QDialog* dialog);

    // From here to Cancel the pointers start as null. The pages and controls declared after them
    // have no initializer, so comparing one with null is no reliable test of whether setupUi has
    // run.
    QVBoxLayout* verticalLayout_8 = nullptr;
    QTabWidget* tabWidget = nullptr;
    QPushButton *OK = nullptr, *Cancel = nullptr;
    // Taking a page out of a QTabWidget does not delete it, so these pointers and the controls on
    // a removed page stay usable.
    QWidget *tab_general, *tab_config, *tab_Recording, *tab_SIP, *tab_upload, *tab_network, *tab_instance,
        *tab_ZuzePages;

    // General.
    QFrame *frame_Display, *frameThemes, *frameStyle, *frameAccessibility, *clockframe;
    QLabel* label_display;
    // Qt makes radio buttons exclusive among those sharing a parent, unless a button group says
    // otherwise. Moving one to another frame therefore changes which choices switch each other
    // off.
    QRadioButton *radioTheme0, *radioTheme1, *radioTheme2, *radioTheme3;
    QRadioButton *radioLightTheme, *radioDarkTheme, *radioSystemTheme;
    QCheckBox *checkDiffColor, *rt_clock;
    QFrame *frame_AudioIn, *lock_frame, *faderlevel_frame, *mute_frame, *framePOROCNTRL, *frameSilence;
    QLabel *label_audioin, *label_16, *label_15;
    QCheckBox *micsliderlock, *micFaderAsLevel, *MicMuteNotCue, *PoroDIntegration, *checkSilenceDetect;
    QLineEdit* editSilenceLevel;
    QFrame *frame_Connection, *guard_frame, *viewframe, *frame_guestnotification, *frameRTPalarm, *nic_frame,
        *AutoConnect_frame, *callforwardframe, *frameLogging;
    QLabel *label_connection, *labelRTPalarm, *labelNIC, *number_label, *numberoff_label, *label_5, *label_6;
    QCheckBox *buttonguard, *connectionquality, *cpuinfo, *checkGuestNotification, *AutoConnectAtStartup,
        *AutoCallForward;
    // Entries of nic_combo carry the interface index as item data, with -1 for Default. Read the
    // data and not the row, because the rows depend on which interfaces are up.
    QComboBox *rtp_alarm, *nic_combo, *LoggingLevel, *LoggingDays;
    // Output only for the NIC code: updateNicInfo replaces the whole text with the library's IPv4
    // and IPv6 addresses.
    QTextEdit* nic_info;
    QLineEdit *number, *numberoff, *logfilelocation;
    QPushButton *ChooseLocation_Log, *gotoLog;

    // Config.
    QFrame *frameBackupRestore, *frameLanguage, *updateframe, *phonebookaccount, *configframe;
    QLabel *label_8, *label_7, *pblabel, *pbURL_label, *pbuser_label, *pbpassword_label, *label_13,
        *config_lastloaded;
    QPushButton *BackupData, *RestoreData, *LoadPhonebook, *update_config;
    QComboBox* LanguageSet;
    QCheckBox *AutoUpdateCheck, *AutoLoadPhonebook;
    QLineEdit *pbURL, *pbuser, *pbpassword;

    // Recording.
    QFrame *Project, *returnrecord_frame, *frame_recformat, *groupChannels, *groupBits, *frame_recoptions,
        *frameEdit, *frame_leaveEditor, *groupChannels_2;
    QLabel *labelRecRemain, *label_2, *labelRecording, *groupChannels_label, *label_12, *labelEdit, *label_Leave;
    QPushButton* ChooseLocation;
    QLineEdit* recordinglocation;
    QComboBox *comboRecord, *editFadeType;
    // Radio buttons in spite of the check prefix: setting one can clear its siblings, which a
    // QCheckBox would not do.
    QRadioButton *checkAsStation, *checkMono, *checkStereo, *check16bit, *check24bit, *checkEditorSave,
        *checkEditorCancel, *checkEditorAsk;
    QCheckBox *autoRecord, *autoloadrec, *autoplayfile;

    // SIP.
    QFrame *frame, *extra_id_on_frame, *extra_ids_frame, *generalframe, *ringtoneframe, *sipplusgroup,
        *frameSipPlus, *frameShortcuts, *frameStationsNr;
    QLabel *label, *userLabel, *label_4, *sipserver_label, *displaynameLabel, *userLabel_3, *userLabel_2,
        *label_11, *sipserver_label_2, *extra_id_displaynamelabel, *label_3, *label_sip_answertimeout,
        *rtpport_label, *rtp_timeout_label, *label_18, *stationsNrMax_label;
    // The five extra_id_ edits are shared by all entries of extra_ids and show one at a time.
    // Their content reaches the entry only when on_extra_ids_currentIndexChanged stores it.
    QLineEdit *User, *Password, *sipserveredit, *sipdisplayname, *extra_id_name, *extra_id_User,
        *extra_id_Password, *extra_id_server, *extra_id_displayname, *rtpportedit, *editButton1, *editButton2,
        *editButton3;
    QCheckBox *extra_id_on, *ringtone, *ipv6, *phoneUI, *autoanswer, *showDisplayName, *presence, *checkSipPlus,
        *sipmessages;
    // In extra_ids the item text is just the name; the item data holds the full comma-separated
    // record.
    QComboBox *extra_ids, *ringtones, *sip_answertimeout, *rtp_timeout, *stationsNrMax;
    QPushButton *add_id, *remove_id, *playRingTone;

    // Upload.
    QFrame *FTP_exportgroup, *WZT_exportgroup, *STORY_group;
    QCheckBox *FTP, *WZT, *STORY_on;
    // Row 0 of servers is the fixed Default entry, whose values live in members of the dialog;
    // later rows keep theirs in item data.
    QComboBox *servers, *STORY_FTP_dest;
    QPushButton *newServer, *removeServer, *StoryDir;
    QLabel *FTPservername_label, *FTP_uploadurl_label, *FTP_uploaddir_label, *FTP_uploaduser_label,
        *FTP_uploadpassword_label, *FTP_reporter_label, *FTP_country_label, *FTP_organisation_label,
        *uploadurl_label, *uploaduser_label, *uploadpassword_label, *reporter_label, *organisation_label,
        *STORY_organisation_label, *STORY_author_label;
    // FTPservername is disabled while Default is shown, since that entry has a fixed name.
    QLineEdit *FTPservername, *FTP_uploadURL, *FTP_uploadDir, *FTP_uploadUser, *FTP_uploadPassword, *FTP_reporter,
        *FTP_country, *FTP_organisation, *uploadURL, *uploadUser, *uploadPassword, *reporter, *organisation,
        *STORY_Cloud_dest, *STORY_organisation, *STORY_author;
    QRadioButton *STORY_Cloud_on, *STORY_FTP_on;

    // Network.
    QFrame *nic_frame_ls, *upnp_frame;
    QLabel *labelNIC_ls, *label_upnp;
    QComboBox* nic_combo_ls;
    QCheckBox* UPNP;
    QTextEdit* net_info;

    // Instance.
    QFrame *frameInstance, *widget, *EmberTagColor, *frameSnap, *frameEmber;
    QGroupBox* groupBoxMX;
    QLabel *label_9, *embername_label, *port_label, *label_17;
    QLineEdit *embername, *poscolumns, *emberport, *mxremoteurl;
    QCheckBox *emberastitle, *emberastag, *checkAutoGrid, *checkMXlocal, *checkMXremote;
    QPushButton* pushTestPort;
    // Valid indices run from 0 to 12; loops over the buttons must keep to this size.
    QToolButton* colors[13];

    // Zuze Pages.
    QFrame *WebViewGroup, *PrompterGroup, *PrompterFrame, *SoundBitesGroup, *SoundBitesFrame, *transport;
    QCheckBox *enableWebview, *enablePrompter, *enableSoundBites, *checkAsPrompter;
    QLabel *webUrl_label, *prompterFontLabel, *labelSpeed, *label_10, *label_14, *file_label, *name_label;
    QLineEdit *webUrl, *prompterFontSize, *prompterSpeedMax, *SoundBitesColumns, *SoundBitesFile, *SoundBitesName;
    QTableWidget* tableSoundBites;
    QPushButton *addButton, *leftButton, *rightButton, *removeButton, *SoundBitesChoose, *SoundBitesColor;
};
