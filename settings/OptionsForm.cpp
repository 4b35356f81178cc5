/*
 * Builds the widget tree of the settings dialog in code: eight pages in one tab widget, with OK
 * and Cancel below. Small helpers create named widgets, grid panels, single rows and page stacks,
 * and setupUi keeps the results in the form's pointer members, through which the dialog fills and
 * reads them. Ownership lies with the Qt parents, so those pointers are plain references. The
 * helpers that add to a layout trust the frame to come from the matching creator. Pages get empty
 * captions, and retranslateUi runs at the end, when the whole tree exists.
 */
#include "OptionsForm.h"

namespace {

// Creates the widget as a child and names it. The name is more than a label: Qt's connection of
// slots by name pairs on_Cancel_clicked with an object called "Cancel", so a renamed widget can
// lose its slot.
template <typename T>
T* make(QWidget* parent, const char* name) {
    T* w = new T(parent);  // owned by its Qt parent
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A group: a raised styled panel with a grid of option lines.
QFrame* group(QWidget* page, QVBoxLayout* stack, const char* name, bool panel = true) {
    QFrame* f = make<QFrame>(page, name);
    // Without the panel the frame is an invisible container, used where a group is nested in
    // another and needs no border of its own.
    if (panel) {
        f->setFrameShape(QFrame::StyledPanel);
        f->setFrameShadow(QFrame::Raised);
    }
    // Constructing the layout with the frame as argument installs it there, and this is what
    // grid() later fetches.
    auto* grid = new QGridLayout(f);
    grid->setObjectName(QString::fromLatin1(name) + "_grid");
    // With a null stack the frame is left unplaced and the caller puts it into a grid itself, as
    // setupUi does for PrompterFrame and SoundBitesFrame.
    if (stack) stack->addWidget(f);
    return f;
}

// The cast is unchecked, so pass frames made by group() alone. A frame from line() holds a
// QHBoxLayout and would be treated as the wrong type.
QGridLayout* grid(QWidget* w) { return static_cast<QGridLayout*>(w->layout()); }

// A sub-frame holding one option line, laid out left to right.
QFrame* line(QWidget* parent, const char* name, bool panel = false) {
    QFrame* f = make<QFrame>(parent, name);
    if (panel) f->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(f);
    // Zero margins keep a nested row flush with the plain widgets in the other cells of its group.
    row->setContentsMargins(0, 0, 0, 0);
    return f;
}

// Counterpart of line(), with the same unchecked cast: it fits frames made there. Widgets appear
// from left to right in the order of the calls.
void add(QWidget* rowFrame, QWidget* w) { static_cast<QHBoxLayout*>(rowFrame->layout())->addWidget(w); }

// Meant for addresses and names, where an on-screen keyboard would otherwise capitalise or
// complete the text. These are hints to the keyboard and do not filter input, and they replace
// hints set earlier.
void noCapitals(QLineEdit* e) { e->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText); }

// A page whose groups stack from the top, inside a scroll area when asked.
QVBoxLayout* pageStack(QWidget* page, bool scroll, QWidget** content) {
    auto* outer = new QVBoxLayout(page);
    QWidget* inner = page;
    // In the scrolling case there are two layouts: the outer one holds the scroll area and the
    // inner one holds the groups. The inner widget is passed back in content, and groups have to
    // be its children, or they would not scroll with the page.
    if (scroll) {
        auto* area = new QScrollArea(page);
        // Lets the inner widget follow the width of the view; otherwise it would keep its own size
        // when the dialog is widened.
        area->setWidgetResizable(true);
        area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        inner = new QWidget(area);
        area->setWidget(inner);
        outer->addWidget(area);
        auto* stack = new QVBoxLayout(inner);
        *content = inner;
        // Spare height stays below the last group instead of being spread between the groups.
        stack->setAlignment(Qt::AlignTop);
        return stack;
    }
    *content = page;
    outer->setAlignment(Qt::AlignTop);
    return outer;
}

}  // namespace

// Call it once, on a dialog that has no layout yet, and before the form's members are used: the
// pointers get their widgets here. A second layout on the same dialog would be refused by Qt.
void OptionsForm::setupUi(QDialog* dialog) {
    dialog->setObjectName("Options");
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setSizeGripEnabled(true);
    dialog->setMinimumSize(0, 0);
    // A starting size; the dialog adjusts its window to the stored geometry when it is shown.
    dialog->resize(540, 1179);
    verticalLayout_8 = new QVBoxLayout(dialog);
    verticalLayout_8->setObjectName("verticalLayout_8");
    // The stored geometry decides the size, not the pages' content.
    verticalLayout_8->setSizeConstraint(QLayout::SetNoConstraint);
    tabWidget = make<QTabWidget>(dialog, "tabWidget");
    verticalLayout_8->addWidget(tabWidget);
    // Created without a parent; addLayout below hands it to the main layout, which then owns it.
    auto* buttons = new QHBoxLayout();
    buttons->setObjectName("horizontalLayout");
    // The stretch takes the spare width and pushes both buttons to the right.
    buttons->addStretch(1);
    OK = make<QPushButton>(dialog, "OK");
    Cancel = make<QPushButton>(dialog, "Cancel");
    for (QPushButton* b : {OK, Cancel}) {
        // Push buttons in a QDialog are auto-default, so Enter pressed in a text field could
        // trigger one of them. This takes OK and Cancel out of that choice.
        b->setAutoDefault(false);
        b->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        buttons->addWidget(b);
    }
    verticalLayout_8->addLayout(buttons);

    // Receives the widget that holds the groups of the page under construction. It is reused, so a
    // page's groups have to be made after its own pageStack call and before the next one.
    QWidget* c = nullptr;

    // ---- General ----
    tab_general = make<QWidget>(tabWidget, "tab_general");
    // The stack s is reused like c: from here until the next pageStack call, groups are appended
    // to the general page in the order they are made.
    QVBoxLayout* s = pageStack(tab_general, true, &c);
    frame_Display = group(c, s, "frame_Display");
    label_display = make<QLabel>(frame_Display, "label_display");
    // Radio buttons with the same parent exclude each other. Themes and styles therefore need
    // separate row frames; in a shared one, picking a dark style would clear the chosen theme.
    frameThemes = line(frame_Display, "frameThemes");
    radioTheme0 = make<QRadioButton>(frameThemes, "radioTheme0");
    radioTheme1 = make<QRadioButton>(frameThemes, "radioTheme1");
    radioTheme2 = make<QRadioButton>(frameThemes, "radioTheme2");
    radioTheme3 = make<QRadioButton>(frameThemes, "radioTheme3");
    // Matched to the radio buttons by position in the loop below, so both lists have to keep the
    // same order. showEvent uses that order too: theme 1 is the second picture and radioTheme1.
    const char* shots[] = {":/classic/ScreenShot", ":/VEXABeacon-grey/ScreenShot", ":/VEXABeacon-gold/ScreenShot",
                           ":/VEXABeacon-grey3D/ScreenShot"};
    // Shared counter for several loops in this method; each later use sets it back to 0 first.
    int i = 0;
    for (QRadioButton* r : {radioTheme0, radioTheme1, radioTheme2, radioTheme3}) {
        // A theme whose picture is not built in is named instead (see the captions).
        const QString shot = QString::fromLatin1(shots[i++]);
        if (QFile::exists(shot)) r->setIcon(QIcon(shot));
        // An upper bound: a larger picture is scaled down to fit, a smaller one is not enlarged.
        r->setIconSize(QSize(80, 150));
        add(frameThemes, r);
    }
    frameStyle = line(frame_Display, "frameStyle");
    radioLightTheme = make<QRadioButton>(frameStyle, "radioLightTheme");
    radioDarkTheme = make<QRadioButton>(frameStyle, "radioDarkTheme");
    radioSystemTheme = make<QRadioButton>(frameStyle, "radioSystemTheme");
    for (QRadioButton* r : {radioLightTheme, radioDarkTheme, radioSystemTheme}) add(frameStyle, r);
    frameAccessibility = line(frame_Display, "frameAccessibility");
    checkDiffColor = make<QCheckBox>(frameAccessibility, "checkDiffColor");
    add(frameAccessibility, checkDiffColor);
    clockframe = line(frame_Display, "clockframe");
    rt_clock = make<QCheckBox>(clockframe, "rt_clock");
    // A starting state, replaced by ShowClock when the dialog is shown. The other preset buttons
    // on these pages are starting values in the same way.
    rt_clock->setChecked(true);
    add(clockframe, rt_clock);
    grid(frame_Display)->addWidget(label_display, 0, 0);
    grid(frame_Display)->addWidget(frameThemes, 1, 0);
    grid(frame_Display)->addWidget(frameStyle, 2, 0);
    grid(frame_Display)->addWidget(frameAccessibility, 3, 0);
    grid(frame_Display)->addWidget(clockframe, 4, 0);

    frame_AudioIn = group(c, s, "frame_AudioIn");
    label_audioin = make<QLabel>(frame_AudioIn, "label_audioin");
    lock_frame = line(frame_AudioIn, "lock_frame");
    micsliderlock = make<QCheckBox>(lock_frame, "micsliderlock");
    add(lock_frame, micsliderlock);
    faderlevel_frame = line(frame_AudioIn, "faderlevel_frame");
    micFaderAsLevel = make<QCheckBox>(faderlevel_frame, "micFaderAsLevel");
    add(faderlevel_frame, micFaderAsLevel);
    mute_frame = line(frame_AudioIn, "mute_frame");
    MicMuteNotCue = make<QCheckBox>(mute_frame, "MicMuteNotCue");
    add(mute_frame, MicMuteNotCue);
    framePOROCNTRL = line(frame_AudioIn, "framePOROCNTRL");
    PoroDIntegration = make<QCheckBox>(framePOROCNTRL, "PoroDIntegration");
    add(framePOROCNTRL, PoroDIntegration);
    // The row reads in the order of the list below: box, label, level, label. The level is shown
    // without a sign, because the dialog keeps on and off in the sign of the stored number.
    frameSilence = line(frame_AudioIn, "frameSilence");
    checkSilenceDetect = make<QCheckBox>(frameSilence, "checkSilenceDetect");
    label_16 = make<QLabel>(frameSilence, "label_16");
    editSilenceLevel = make<QLineEdit>(frameSilence, "editSilenceLevel");
    label_15 = make<QLabel>(frameSilence, "label_15");
    // The type of the list is spelled out because a range-for cannot deduce one from a check box,
    // labels and an edit. The lists of radio buttons need no such help, as their elements share
    // one type.
    for (QWidget* w : std::initializer_list<QWidget*>{checkSilenceDetect, label_16, editSilenceLevel, label_15})
        add(frameSilence, w);
    // The counter gives the rows 0 to 5, so the order of the list is the order on screen. A new
    // option line goes into the list and needs no row number.
    i = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{label_audioin, lock_frame, faderlevel_frame, mute_frame,
                                                      framePOROCNTRL, frameSilence})
        grid(frame_AudioIn)->addWidget(w, i++, 0);

    frame_Connection = group(c, s, "frame_Connection");
    label_connection = make<QLabel>(frame_Connection, "label_connection");
    guard_frame = line(frame_Connection, "guard_frame");
    buttonguard = make<QCheckBox>(guard_frame, "buttonguard");
    add(guard_frame, buttonguard);
    // Stacks its boxes vertically, so it is made directly and not with line(). add() and grid()
    // must not be used on it, as its layout is a QVBoxLayout.
    viewframe = make<QFrame>(frame_Connection, "viewframe");
    auto* viewRows = new QVBoxLayout(viewframe);
    viewRows->setContentsMargins(0, 0, 0, 0);
    connectionquality = make<QCheckBox>(viewframe, "connectionquality");
    cpuinfo = make<QCheckBox>(viewframe, "cpuinfo");
    viewRows->addWidget(connectionquality);
    viewRows->addWidget(cpuinfo);
    // The last argument draws an outline around this row, which line() leaves out by default.
    frame_guestnotification = line(frame_Connection, "frame_guestnotification", true);
    checkGuestNotification = make<QCheckBox>(frame_guestnotification, "checkGuestNotification");
    add(frame_guestnotification, checkGuestNotification);
    frameRTPalarm = line(frame_Connection, "frameRTPalarm");
    labelRTPalarm = make<QLabel>(frameRTPalarm, "labelRTPalarm");
    rtp_alarm = make<QComboBox>(frameRTPalarm, "rtp_alarm");
    // As buddy of the label, the combo box gets the focus when the label's shortcut key is
    // pressed, provided its text defines one with an ampersand.
    labelRTPalarm->setBuddy(rtp_alarm);
    add(frameRTPalarm, labelRTPalarm);
    add(frameRTPalarm, rtp_alarm);
    // Has a grid of its own because the text box has to run under both the label and the combo
    // box.
    nic_frame = make<QFrame>(frame_Connection, "nic_frame");
    auto* nicGrid = new QGridLayout(nic_frame);
    nicGrid->setContentsMargins(0, 0, 0, 0);
    labelNIC = make<QLabel>(nic_frame, "labelNIC");
    nic_combo = make<QComboBox>(nic_frame, "nic_combo");
    labelNIC->setBuddy(nic_combo);
    nic_info = make<QTextEdit>(nic_frame, "nic_info");
    nic_info->setReadOnly(true);
    // A text edit takes all the height it can get. The cap of 44 pixels keeps this one to a small
    // box inside the scrolling page.
    nic_info->setMaximumHeight(44);
    nicGrid->addWidget(labelNIC, 0, 0);
    nicGrid->addWidget(nic_combo, 0, 1);
    nicGrid->addWidget(nic_info, 1, 0, 1, 2);
    AutoConnect_frame = line(frame_Connection, "AutoConnect_frame");
    AutoConnectAtStartup = make<QCheckBox>(AutoConnect_frame, "AutoConnectAtStartup");
    add(AutoConnect_frame, AutoConnectAtStartup);
    // A separate grid holds the switch in row 0 and the two numbers below it.
    // on_AutoCallForward_toggled hides labels and fields, and the emptied rows close up, leaving
    // just the switch.
    callforwardframe = make<QFrame>(frame_Connection, "callforwardframe");
    callforwardframe->setFrameShape(QFrame::StyledPanel);
    auto* cfGrid = new QGridLayout(callforwardframe);
    AutoCallForward = make<QCheckBox>(callforwardframe, "AutoCallForward");
    number_label = make<QLabel>(callforwardframe, "number_label");
    number = make<QLineEdit>(callforwardframe, "number");
    numberoff_label = make<QLabel>(callforwardframe, "numberoff_label");
    numberoff = make<QLineEdit>(callforwardframe, "numberoff");
    cfGrid->addWidget(AutoCallForward, 0, 0, 1, 2);
    cfGrid->addWidget(number_label, 1, 0);
    cfGrid->addWidget(number, 1, 1);
    cfGrid->addWidget(numberoff_label, 2, 0);
    cfGrid->addWidget(numberoff, 2, 1);
    // Eight entries, so rows 0 to 7 of the connection group.
    i = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{label_connection, guard_frame, viewframe,
                                                      frame_guestnotification, frameRTPalarm, nic_frame,
                                                      AutoConnect_frame, callforwardframe})
        grid(frame_Connection)->addWidget(w, i++, 0);

    frameLogging = group(c, s, "frameLogging");
    label_5 = make<QLabel>(frameLogging, "label_5");
    // showEvent selects the level and the days by position, so the order of the entries has to
    // match the stored numbers: a LoggingLevel of 2 shows the third entry.
    LoggingLevel = make<QComboBox>(frameLogging, "LoggingLevel");
    label_6 = make<QLabel>(frameLogging, "label_6");
    LoggingDays = make<QComboBox>(frameLogging, "LoggingDays");
    ChooseLocation_Log = make<QPushButton>(frameLogging, "ChooseLocation_Log");
    gotoLog = make<QPushButton>(frameLogging, "gotoLog");
    logfilelocation = make<QLineEdit>(frameLogging, "logfilelocation");
    // Changed through the folder dialog, whose result is written with setText; that works on a
    // read-only field too.
    logfilelocation->setReadOnly(true);
    grid(frameLogging)->addWidget(label_5, 0, 0);
    grid(frameLogging)->addWidget(LoggingLevel, 0, 1);
    grid(frameLogging)->addWidget(label_6, 1, 0);
    grid(frameLogging)->addWidget(LoggingDays, 1, 1);
    grid(frameLogging)->addWidget(ChooseLocation_Log, 2, 0);
    grid(frameLogging)->addWidget(gotoLog, 2, 1);
    // Row 3 is not used. Empty grid rows take no height, so gaps in the numbering here and on
    // other pages set the order and not the distance.
    grid(frameLogging)->addWidget(logfilelocation, 4, 0, 1, 2);
    // The order of the addTab calls fixes the page indexes, beginning with 0 for this one. showTab
    // takes such an index, so a page inserted further up shifts the numbers that callers must
    // pass.
    tabWidget->addTab(tab_general, QString());

    // ---- Config ----
    tab_config = make<QWidget>(tabWidget, "tab_config");
    // Without scrolling, c is the page itself, and the groups become its direct children.
    s = pageStack(tab_config, false, &c);
    frameBackupRestore = group(c, s, "frameBackupRestore");
    label_8 = make<QLabel>(frameBackupRestore, "label_8");
    BackupData = make<QPushButton>(frameBackupRestore, "BackupData");
    RestoreData = make<QPushButton>(frameBackupRestore, "RestoreData");
    grid(frameBackupRestore)->addWidget(label_8, 0, 0);
    grid(frameBackupRestore)->addWidget(BackupData, 0, 1);
    grid(frameBackupRestore)->addWidget(RestoreData, 0, 2);
    frameLanguage = group(c, s, "frameLanguage");
    label_7 = make<QLabel>(frameLanguage, "label_7");
    // The dialog looks up the current language with findData, so the entries need the language as
    // item data and not just a visible name.
    LanguageSet = make<QComboBox>(frameLanguage, "LanguageSet");
    label_7->setBuddy(LanguageSet);
    grid(frameLanguage)->addWidget(label_7, 0, 0);
    grid(frameLanguage)->addWidget(LanguageSet, 0, 1);
    updateframe = group(c, s, "updateframe");
    AutoUpdateCheck = make<QCheckBox>(updateframe, "AutoUpdateCheck");
    grid(updateframe)->addWidget(AutoUpdateCheck, 0, 0);
    phonebookaccount = group(c, s, "phonebookaccount");
    pblabel = make<QLabel>(phonebookaccount, "pblabel");
    pbURL_label = make<QLabel>(phonebookaccount, "pbURL_label");
    // The three fields are read together by on_LoadPhonebook_clicked, which stores them at once
    // without waiting for OK.
    pbURL = make<QLineEdit>(phonebookaccount, "pbURL");
    pbuser_label = make<QLabel>(phonebookaccount, "pbuser_label");
    pbuser = make<QLineEdit>(phonebookaccount, "pbuser");
    pbpassword_label = make<QLabel>(phonebookaccount, "pbpassword_label");
    pbpassword = make<QLineEdit>(phonebookaccount, "pbpassword");
    LoadPhonebook = make<QPushButton>(phonebookaccount, "LoadPhonebook");
    AutoLoadPhonebook = make<QCheckBox>(phonebookaccount, "AutoLoadPhonebook");
    noCapitals(pbURL);
    // User name and password keep the keyboard's normal behaviour, unlike the URL, which has
    // capitals and completion turned off.
    pbuser->setInputMethodHints(Qt::ImhNone);
    pbpassword->setInputMethodHints(Qt::ImhNone);
    grid(phonebookaccount)->addWidget(pblabel, 0, 0, 1, 3);
    grid(phonebookaccount)->addWidget(pbURL_label, 1, 0);
    // The fields start in column 2. Column 1 is used by no widget alone; the load button spans it
    // together with column 0.
    grid(phonebookaccount)->addWidget(pbURL, 1, 2);
    grid(phonebookaccount)->addWidget(pbuser_label, 2, 0);
    grid(phonebookaccount)->addWidget(pbuser, 2, 2);
    grid(phonebookaccount)->addWidget(pbpassword_label, 3, 0);
    grid(phonebookaccount)->addWidget(pbpassword, 3, 2);
    grid(phonebookaccount)->addWidget(LoadPhonebook, 4, 0, 1, 2);
    grid(phonebookaccount)->addWidget(AutoLoadPhonebook, 4, 2);
    // showTab hides this group when it is given an index outside the pages.
    configframe = group(c, s, "configframe");
    label_13 = make<QLabel>(configframe, "label_13");
    update_config = make<QPushButton>(configframe, "update_config");
    // Shows the last load and, while a reload is under way, the "Loading..." set by
    // on_update_config_clicked.
    config_lastloaded = make<QLabel>(configframe, "config_lastloaded");
    grid(configframe)->addWidget(label_13, 0, 0);
    grid(configframe)->addWidget(update_config, 0, 1);
    grid(configframe)->addWidget(config_lastloaded, 2, 0, 1, 2);
    tabWidget->addTab(tab_config, QString());

    // ---- Recording ----
    tab_Recording = make<QWidget>(tabWidget, "tab_Recording");
    s = pageStack(tab_Recording, false, &c);
    Project = group(c, s, "Project");
    // Filled by on_RecordingFormatChanged, and therefore dependent on the folder, the mode, the
    // channels and the bits chosen on this page.
    labelRecRemain = make<QLabel>(Project, "labelRecRemain");
    label_2 = make<QLabel>(Project, "label_2");
    ChooseLocation = make<QPushButton>(Project, "ChooseLocation");
    recordinglocation = make<QLineEdit>(Project, "recordinglocation");
    // Typing is blocked so that a folder picked here passes through on_ChooseLocation_clicked,
    // which has the controller check it and refreshes the remaining time.
    recordinglocation->setReadOnly(true);
    grid(Project)->addWidget(labelRecRemain, 0, 0, 1, 2);
    grid(Project)->addWidget(label_2, 1, 0);
    grid(Project)->addWidget(ChooseLocation, 1, 1);
    grid(Project)->addWidget(recordinglocation, 3, 0, 1, 2);
    returnrecord_frame = group(c, s, "returnrecord_frame");
    labelRecording = make<QLabel>(returnrecord_frame, "labelRecording");
    // Left empty here, since showEvent clears and refills it with translated names and their
    // modes.
    comboRecord = make<QComboBox>(returnrecord_frame, "comboRecord");
    grid(returnrecord_frame)->addWidget(labelRecording, 0, 0);
    grid(returnrecord_frame)->addWidget(comboRecord, 0, 1);
    frame_recformat = group(c, s, "frame_recformat");
    groupChannels_label = make<QLabel>(frame_recformat, "groupChannels_label");
    // Gives the three channel buttons a parent of their own, apart from the bit depth. It also
    // lets on_RecordingComboChanged hide the whole choice through one frame.
    groupChannels = line(frame_recformat, "groupChannels");
    checkAsStation = make<QRadioButton>(groupChannels, "checkAsStation");
    checkMono = make<QRadioButton>(groupChannels, "checkMono");
    checkStereo = make<QRadioButton>(groupChannels, "checkStereo");
    // One button has to be on from the start: the dialog reads the absence of mono and stereo as 0
    // channels, which is this setting.
    checkAsStation->setChecked(true);
    for (QRadioButton* r : {checkAsStation, checkMono, checkStereo}) add(groupChannels, r);
    label_12 = make<QLabel>(frame_recformat, "label_12");
    // A second row frame for the second exclusive choice. With both sets in one parent, choosing
    // 24 bits would switch off the channel button.
    groupBits = line(frame_recformat, "groupBits");
    check16bit = make<QRadioButton>(groupBits, "check16bit");
    check24bit = make<QRadioButton>(groupBits, "check24bit");
    check16bit->setChecked(true);
    add(groupBits, check16bit);
    add(groupBits, check24bit);
    grid(frame_recformat)->addWidget(groupChannels_label, 0, 0);
    grid(frame_recformat)->addWidget(groupChannels, 0, 1);
    grid(frame_recformat)->addWidget(label_12, 1, 0);
    grid(frame_recformat)->addWidget(groupBits, 1, 1);
    frame_recoptions = group(c, s, "frame_recoptions");
    autoRecord = make<QCheckBox>(frame_recoptions, "autoRecord");
    autoloadrec = make<QCheckBox>(frame_recoptions, "autoloadrec");
    autoplayfile = make<QCheckBox>(frame_recoptions, "autoplayfile");
    grid(frame_recoptions)->addWidget(autoRecord, 0, 0);
    grid(frame_recoptions)->addWidget(autoloadrec, 1, 0);
    grid(frame_recoptions)->addWidget(autoplayfile, 2, 0);
    frameEdit = group(c, s, "frameEdit");
    labelEdit = make<QLabel>(frameEdit, "labelEdit");
    // Selected by position from FadeType, so the order of its entries is tied to the stored
    // number.
    editFadeType = make<QComboBox>(frameEdit, "editFadeType");
    grid(frameEdit)->addWidget(labelEdit, 0, 0);
    grid(frameEdit)->addWidget(editFadeType, 0, 1);
    frame_leaveEditor = group(c, s, "frame_leaveEditor");
    label_Leave = make<QLabel>(frame_leaveEditor, "label_Leave");
    // Again a frame of its own for an exclusive set. showEvent ticks save for 1, ask for 2 and
    // cancel for other values, so the ask button set here is a starting state.
    groupChannels_2 = line(frame_leaveEditor, "groupChannels_2");
    checkEditorSave = make<QRadioButton>(groupChannels_2, "checkEditorSave");
    checkEditorCancel = make<QRadioButton>(groupChannels_2, "checkEditorCancel");
    checkEditorAsk = make<QRadioButton>(groupChannels_2, "checkEditorAsk");
    checkEditorAsk->setChecked(true);
    for (QRadioButton* r : {checkEditorSave, checkEditorCancel, checkEditorAsk}) add(groupChannels_2, r);
    grid(frame_leaveEditor)->addWidget(label_Leave, 0, 0);
    grid(frame_leaveEditor)->addWidget(groupChannels_2, 1, 0);
    tabWidget->addTab(tab_Recording, QString());

    // ---- SIP ----
    tab_SIP = make<QWidget>(tabWidget, "tab_SIP");
    s = pageStack(tab_SIP, true, &c);
    frame = group(c, s, "frame");
    label = make<QLabel>(frame, "label");
    userLabel = make<QLabel>(frame, "userLabel");
    User = make<QLineEdit>(frame, "User");
    label_4 = make<QLabel>(frame, "label_4");
    Password = make<QLineEdit>(frame, "Password");
    sipserver_label = make<QLabel>(frame, "sipserver_label");
    sipserveredit = make<QLineEdit>(frame, "sipserveredit");
    displaynameLabel = make<QLabel>(frame, "displaynameLabel");
    sipdisplayname = make<QLineEdit>(frame, "sipdisplayname");
    // The password is left out of the loop and keeps the keyboard's normal behaviour.
    for (QLineEdit* e : {User, sipserveredit, sipdisplayname}) noCapitals(e);
    Password->setInputMethodHints(Qt::ImhNone);
    grid(frame)->addWidget(label, 0, 0, 1, 2);
    grid(frame)->addWidget(userLabel, 1, 0);
    grid(frame)->addWidget(User, 1, 1);
    grid(frame)->addWidget(label_4, 2, 0);
    grid(frame)->addWidget(Password, 2, 1);
    grid(frame)->addWidget(sipserver_label, 3, 0);
    grid(frame)->addWidget(sipserveredit, 3, 1);
    grid(frame)->addWidget(displaynameLabel, 5, 0);
    grid(frame)->addWidget(sipdisplayname, 5, 1);

    extra_id_on_frame = group(c, s, "extra_id_on_frame");
    extra_id_on = make<QCheckBox>(extra_id_on_frame, "extra_id_on");
    // Holds the identity controls in one frame, so that one call hides or shows them all:
    // showEvent hides it when ExtraIDOn is 0, and a click on the box switches it.
    extra_ids_frame = make<QFrame>(extra_id_on_frame, "extra_ids_frame");
    auto* idGrid = new QGridLayout(extra_ids_frame);
    extra_ids = make<QComboBox>(extra_ids_frame, "extra_ids");
    add_id = make<QPushButton>(extra_ids_frame, "add_id");
    remove_id = make<QPushButton>(extra_ids_frame, "remove_id");
    userLabel_3 = make<QLabel>(extra_ids_frame, "userLabel_3");
    extra_id_name = make<QLineEdit>(extra_ids_frame, "extra_id_name");
    userLabel_2 = make<QLabel>(extra_ids_frame, "userLabel_2");
    extra_id_User = make<QLineEdit>(extra_ids_frame, "extra_id_User");
    label_11 = make<QLabel>(extra_ids_frame, "label_11");
    extra_id_Password = make<QLineEdit>(extra_ids_frame, "extra_id_Password");
    sipserver_label_2 = make<QLabel>(extra_ids_frame, "sipserver_label_2");
    extra_id_server = make<QLineEdit>(extra_ids_frame, "extra_id_server");
    extra_id_displaynamelabel = make<QLabel>(extra_ids_frame, "extra_id_displaynamelabel");
    extra_id_displayname = make<QLineEdit>(extra_ids_frame, "extra_id_displayname");
    for (QLineEdit* e : {extra_id_name, extra_id_User, extra_id_server, extra_id_displayname}) noCapitals(e);
    extra_id_Password->setInputMethodHints(Qt::ImhNone);
    // Three columns: the list with its add and remove buttons on top, then a label and a field
    // that spans the last two columns in each row below.
    idGrid->addWidget(extra_ids, 0, 0);
    idGrid->addWidget(add_id, 0, 1);
    idGrid->addWidget(remove_id, 0, 2);
    idGrid->addWidget(userLabel_3, 1, 0);
    idGrid->addWidget(extra_id_name, 1, 1, 1, 2);
    idGrid->addWidget(userLabel_2, 2, 0);
    idGrid->addWidget(extra_id_User, 2, 1, 1, 2);
    idGrid->addWidget(label_11, 3, 0);
    idGrid->addWidget(extra_id_Password, 3, 1, 1, 2);
    idGrid->addWidget(sipserver_label_2, 4, 0);
    idGrid->addWidget(extra_id_server, 4, 1, 1, 2);
    idGrid->addWidget(extra_id_displaynamelabel, 5, 0);
    idGrid->addWidget(extra_id_displayname, 5, 1, 1, 2);
    grid(extra_id_on_frame)->addWidget(extra_id_on, 0, 0, 1, 3);
    grid(extra_id_on_frame)->addWidget(extra_ids_frame, 1, 0, 1, 3);

    generalframe = group(c, s, "generalframe");
    label_3 = make<QLabel>(generalframe, "label_3");
    ringtone = make<QCheckBox>(generalframe, "ringtone");
    // Wraps the list and the play button so that showEvent can hide both at once.
    ringtoneframe = line(generalframe, "ringtoneframe");
    ringtones = make<QComboBox>(ringtoneframe, "ringtones");
    playRingTone = make<QPushButton>(ringtoneframe, "playRingTone");
    add(ringtoneframe, ringtones);
    add(ringtoneframe, playRingTone);
    ipv6 = make<QCheckBox>(generalframe, "ipv6");
    phoneUI = make<QCheckBox>(generalframe, "phoneUI");
    autoanswer = make<QCheckBox>(generalframe, "autoanswer");
    showDisplayName = make<QCheckBox>(generalframe, "showDisplayName");
    label_sip_answertimeout = make<QLabel>(generalframe, "label_sip_answertimeout");
    sip_answertimeout = make<QComboBox>(generalframe, "sip_answertimeout");
    rtpport_label = make<QLabel>(generalframe, "rtpport_label");
    rtpportedit = make<QLineEdit>(generalframe, "rtpportedit");
    // The usual hints plus digits for the on-screen keyboard. They are set in one call because a
    // second call would replace the first set.
    rtpportedit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhDigitsOnly);
    rtp_timeout_label = make<QLabel>(generalframe, "rtp_timeout_label");
    rtp_timeout = make<QComboBox>(generalframe, "rtp_timeout");
    // This pointer is set anew for later groups, so an addWidget through g goes to whichever grid
    // was assigned last. Keep the assignment in front of the calls that belong to it.
    QGridLayout* g = grid(generalframe);
    g->addWidget(label_3, 1, 0, 1, 3);
    g->addWidget(ringtone, 2, 0);
    g->addWidget(ringtoneframe, 2, 1, 1, 2);
    g->addWidget(ipv6, 5, 0, 1, 3);
    g->addWidget(phoneUI, 6, 0, 1, 3);
    g->addWidget(autoanswer, 7, 0, 1, 3);
    g->addWidget(showDisplayName, 8, 0, 1, 3);
    g->addWidget(label_sip_answertimeout, 9, 0);
    g->addWidget(sip_answertimeout, 9, 1, 1, 2);
    g->addWidget(rtpport_label, 11, 0);
    g->addWidget(rtpportedit, 11, 1, 1, 2);
    g->addWidget(rtp_timeout_label, 12, 0);
    g->addWidget(rtp_timeout, 12, 1, 1, 2);

    sipplusgroup = group(c, s, "sipplusgroup");
    presence = make<QCheckBox>(sipplusgroup, "presence");
    checkSipPlus = make<QCheckBox>(sipplusgroup, "checkSipPlus");
    // Nested frames: checkSipPlus switches this one and sipmessages the shortcuts inside it.
    // Hiding the outer frame does not alter the inner one's own state, so the shortcuts return as
    // they were.
    frameSipPlus = make<QFrame>(sipplusgroup, "frameSipPlus");
    auto* plusRows = new QVBoxLayout(frameSipPlus);
    sipmessages = make<QCheckBox>(frameSipPlus, "sipmessages");
    frameShortcuts = make<QFrame>(frameSipPlus, "frameShortcuts");
    auto* shortGrid = new QGridLayout(frameShortcuts);
    label_18 = make<QLabel>(frameShortcuts, "label_18");
    editButton1 = make<QLineEdit>(frameShortcuts, "editButton1");
    editButton2 = make<QLineEdit>(frameShortcuts, "editButton2");
    editButton3 = make<QLineEdit>(frameShortcuts, "editButton3");
    shortGrid->addWidget(label_18, 0, 0, 1, 3);
    shortGrid->addWidget(editButton1, 1, 0);
    shortGrid->addWidget(editButton2, 1, 1);
    shortGrid->addWidget(editButton3, 1, 2);
    plusRows->addWidget(sipmessages);
    plusRows->addWidget(frameShortcuts);
    // Kept outside frameSipPlus because two boxes control its contents: both presence and
    // checkSipPlus show and hide the label and the combo box.
    frameStationsNr = line(sipplusgroup, "frameStationsNr");
    stationsNrMax_label = make<QLabel>(frameStationsNr, "stationsNrMax_label");
    // showEvent uses two positions: a stored 5 selects the first entry and any other number the
    // second.
    stationsNrMax = make<QComboBox>(frameStationsNr, "stationsNrMax");
    add(frameStationsNr, stationsNrMax_label);
    add(frameStationsNr, stationsNrMax);
    grid(sipplusgroup)->addWidget(presence, 0, 0);
    grid(sipplusgroup)->addWidget(checkSipPlus, 0, 1);
    grid(sipplusgroup)->addWidget(frameSipPlus, 1, 0, 1, 2);
    grid(sipplusgroup)->addWidget(frameStationsNr, 2, 0, 1, 2);
    tabWidget->addTab(tab_SIP, QString());

    // ---- Upload ----
    tab_upload = make<QWidget>(tabWidget, "tab_upload");
    s = pageStack(tab_upload, true, &c);
    FTP_exportgroup = group(c, s, "FTP_exportgroup");
    g = grid(FTP_exportgroup);
    FTP = make<QCheckBox>(FTP_exportgroup, "FTP");
    servers = make<QComboBox>(FTP_exportgroup, "servers");
    newServer = make<QPushButton>(FTP_exportgroup, "newServer");
    removeServer = make<QPushButton>(FTP_exportgroup, "removeServer");
    g->addWidget(FTP, 0, 0);
    // Sets the width of this grid: the list covers columns 1 to 5 and the buttons columns 6 and 7,
    // eight columns in all. The lines below end at the same right edge.
    g->addWidget(servers, 0, 1, 1, 5);
    g->addWidget(newServer, 0, 6);
    g->addWidget(removeServer, 0, 7);
    // Places a label in column col and its field from there to column 7. With col 1 the field
    // starts at 2 and spans 6; with col 0 it starts at 1 and spans 7. The pointers come in by
    // reference, so the new widgets land in the form's members. g is captured by reference too, so
    // the calls have to come before g is pointed at the next grid.
    auto ftpLine = [&](int row, const char* labelName, QLabel*& l, const char* editName, QLineEdit*& e, int col) {
        l = make<QLabel>(FTP_exportgroup, labelName);
        e = make<QLineEdit>(FTP_exportgroup, editName);
        g->addWidget(l, row, col);
        g->addWidget(e, row, col + 1, 1, 7 - col);
    };
    ftpLine(1, "FTPservername_label", FTPservername_label, "FTPservername", FTPservername, 1);
    ftpLine(2, "FTP_uploadurl_label", FTP_uploadurl_label, "FTP_uploadURL", FTP_uploadURL, 1);
    ftpLine(3, "FTP_uploaddir_label", FTP_uploaddir_label, "FTP_uploadDir", FTP_uploadDir, 1);
    ftpLine(4, "FTP_uploaduser_label", FTP_uploaduser_label, "FTP_uploadUser", FTP_uploadUser, 1);
    ftpLine(5, "FTP_uploadpassword_label", FTP_uploadpassword_label, "FTP_uploadPassword", FTP_uploadPassword, 1);
    // These three lines begin in column 0, while the server details above are indented by one
    // column.
    ftpLine(6, "FTP_reporter_label", FTP_reporter_label, "FTP_reporter", FTP_reporter, 0);
    ftpLine(7, "FTP_country_label", FTP_country_label, "FTP_country", FTP_country, 0);
    ftpLine(8, "FTP_organisation_label", FTP_organisation_label, "FTP_organisation", FTP_organisation, 0);
    for (QLineEdit* e : {FTP_uploadDir, FTP_uploadURL, FTP_uploadUser}) noCapitals(e);
    FTP_uploadPassword->setInputMethodHints(Qt::ImhNone);

    WZT_exportgroup = group(c, s, "WZT_exportgroup");
    g = grid(WZT_exportgroup);
    WZT = make<QCheckBox>(WZT_exportgroup, "WZT");
    WZT->setText("NordaMailbox");
    g->addWidget(WZT, 0, 0, 1, 2);
    // The two-column variant of the helper above, again writing the new widgets into the members
    // by reference. It also follows g, so its calls belong before the next assignment of g.
    auto wztLine = [&](int row, const char* labelName, QLabel*& l, const char* editName, QLineEdit*& e) {
        l = make<QLabel>(WZT_exportgroup, labelName);
        e = make<QLineEdit>(WZT_exportgroup, editName);
        g->addWidget(l, row, 0);
        g->addWidget(e, row, 1);
    };
    // The row numbers leave gaps, which fix the order and add no space.
    wztLine(3, "uploadurl_label", uploadurl_label, "uploadURL", uploadURL);
    wztLine(5, "uploaduser_label", uploaduser_label, "uploadUser", uploadUser);
    wztLine(8, "uploadpassword_label", uploadpassword_label, "uploadPassword", uploadPassword);
    wztLine(9, "reporter_label", reporter_label, "reporter", reporter);
    wztLine(11, "organisation_label", organisation_label, "organisation", organisation);
    noCapitals(uploadURL);
    noCapitals(uploadUser);
    uploadPassword->setInputMethodHints(Qt::ImhNone);

    STORY_group = group(c, s, "STORY_group");
    g = grid(STORY_group);
    STORY_on = make<QCheckBox>(STORY_group, "STORY_on");
    // This button and STORY_FTP_on share the group as parent and so exclude each other, although
    // other widgets stand between them in the grid.
    STORY_Cloud_on = make<QRadioButton>(STORY_group, "STORY_Cloud_on");
    STORY_Cloud_on->setChecked(true);
    // Can be typed into as well as set through StoryDir, unlike the recording folder, because it
    // is not made read-only.
    STORY_Cloud_dest = make<QLineEdit>(STORY_group, "STORY_Cloud_dest");
    noCapitals(STORY_Cloud_dest);
    StoryDir = make<QPushButton>(STORY_group, "StoryDir");
    STORY_FTP_on = make<QRadioButton>(STORY_group, "STORY_FTP_on");
    STORY_FTP_dest = make<QComboBox>(STORY_group, "STORY_FTP_dest");
    STORY_organisation_label = make<QLabel>(STORY_group, "STORY_organisation_label");
    STORY_organisation = make<QLineEdit>(STORY_group, "STORY_organisation");
    STORY_author_label = make<QLabel>(STORY_group, "STORY_author_label");
    STORY_author = make<QLineEdit>(STORY_group, "STORY_author");
    g->addWidget(STORY_on, 0, 0, 1, 4);
    g->addWidget(STORY_Cloud_on, 3, 0);
    g->addWidget(STORY_Cloud_dest, 3, 2);
    g->addWidget(StoryDir, 3, 3);
    g->addWidget(STORY_FTP_on, 4, 0);
    g->addWidget(STORY_FTP_dest, 4, 2);
    g->addWidget(STORY_organisation_label, 9, 0);
    g->addWidget(STORY_organisation, 9, 2, 1, 2);
    g->addWidget(STORY_author_label, 10, 0);
    g->addWidget(STORY_author, 10, 2, 1, 2);
    tabWidget->addTab(tab_upload, QString());

    // ---- Network ----
    tab_network = make<QWidget>(tabWidget, "tab_network");
    s = pageStack(tab_network, false, &c);
    // No group here: the three parts are children of c and are put into the page stack by hand
    // below. Their order on the page follows those addWidget calls.
    nic_frame_ls = line(c, "nic_frame_ls");
    labelNIC_ls = make<QLabel>(nic_frame_ls, "labelNIC_ls");
    nic_combo_ls = make<QComboBox>(nic_frame_ls, "nic_combo_ls");
    add(nic_frame_ls, labelNIC_ls);
    add(nic_frame_ls, nic_combo_ls);
    upnp_frame = make<QFrame>(c, "upnp_frame");
    auto* upnpRows = new QVBoxLayout(upnp_frame);
    UPNP = make<QCheckBox>(upnp_frame, "UPNP");
    label_upnp = make<QLabel>(upnp_frame, "label_upnp");
    // Without wrapping, a long text would force the page to the width of a single line.
    label_upnp->setWordWrap(true);
    upnpRows->addWidget(UPNP);
    upnpRows->addWidget(label_upnp);
    net_info = make<QTextEdit>(c, "net_info");
    net_info->setReadOnly(true);
    s->addWidget(nic_frame_ls);
    s->addWidget(upnp_frame);
    s->addWidget(net_info);
    tabWidget->addTab(tab_network, QString());

    // ---- Instance ----
    tab_instance = make<QWidget>(tabWidget, "tab_instance");
    s = pageStack(tab_instance, false, &c);
    frameInstance = group(c, s, "frameInstance");
    g = grid(frameInstance);
    label_9 = make<QLabel>(frameInstance, "label_9");
    embername_label = make<QLabel>(frameInstance, "embername_label");
    embername = make<QLineEdit>(frameInstance, "embername");
    noCapitals(embername);
    emberastitle = make<QCheckBox>(frameInstance, "emberastitle");
    emberastag = make<QCheckBox>(frameInstance, "emberastag");
    widget = line(frameInstance, "widget");
    // Applies to tool buttons inside this row, so the plain frame beside them is not affected. A
    // button's own style sheet takes precedence, which is how the loop below gives each one its
    // colour.
    widget->setStyleSheet("QToolButton{min-width: 1em; min-height: 1em; border-image: none; border: none; "
                          "background: rgb(100, 100, 100);}");
    EmberTagColor = make<QFrame>(widget, "EmberTagColor");
    // An empty frame has no size of its own and would not be visible; showEvent paints it in the
    // current tag colour.
    EmberTagColor->setMinimumSize(20, 20);
    add(widget, EmberTagColor);
    // Thirteen entries, to match the loop bound and the colors array. The first, #646464, is the
    // same grey as rgb(100, 100, 100) above.
    const char* colours[] = {"#646464", "#f4a506",   "#fbd17b",     "yellow",    "salmon",      "indianred", "red",
                             "skyblue", "dodgerblue", "royalblue", "palegreen", "yellowgreen", "green"};
    for (int k = 0; k < 13; ++k) {
        // Names count from 1 and the array from 0, so colors[0] is "color1" and colors[12] is
        // "color13". The temporary byte array lives until the call ends, and make() copies the
        // text.
        colors[k] = make<QToolButton>(widget, QString("color%1").arg(k + 1).toLatin1().constData());
        colors[k]->setStyleSheet(QString("background-color: %1;").arg(colours[k]));
        add(widget, colors[k]);
    }
    g->addWidget(label_9, 0, 0, 1, 3);
    g->addWidget(embername_label, 1, 0);
    g->addWidget(embername, 1, 1, 1, 2);
    g->addWidget(emberastitle, 2, 0, 1, 3);
    g->addWidget(emberastag, 3, 0);
    g->addWidget(widget, 3, 1, 1, 2);
    frameSnap = group(c, s, "frameSnap");
    checkAutoGrid = make<QCheckBox>(frameSnap, "checkAutoGrid");
    poscolumns = make<QLineEdit>(frameSnap, "poscolumns");
    // One required digit and one optional digit: 7 and 12 fit, while letters and three digits do
    // not.
    poscolumns->setInputMask("90");
    grid(frameSnap)->addWidget(checkAutoGrid, 0, 0);
    grid(frameSnap)->addWidget(poscolumns, 0, 1);
    frameEmber = group(c, s, "frameEmber");
    port_label = make<QLabel>(frameEmber, "port_label");
    emberport = make<QLineEdit>(frameEmber, "emberport");
    emberport->setInputMethodHints(Qt::ImhDigitsOnly);
    pushTestPort = make<QPushButton>(frameEmber, "pushTestPort");
    grid(frameEmber)->addWidget(port_label, 0, 0);
    grid(frameEmber)->addWidget(emberport, 0, 1);
    grid(frameEmber)->addWidget(pushTestPort, 0, 2);
    // A titled box instead of a panel from group(), so it brings its own grid and is added to the
    // stack by hand.
    groupBoxMX = make<QGroupBox>(c, "groupBoxMX");
    auto* mxGrid = new QGridLayout(groupBoxMX);
    label_17 = make<QLabel>(groupBoxMX, "label_17");
    // Check boxes, since both may be off, which a set of radio buttons would not allow once one is
    // chosen. The dialog's click slots keep the two from being on together.
    checkMXlocal = make<QCheckBox>(groupBoxMX, "checkMXlocal");
    checkMXremote = make<QCheckBox>(groupBoxMX, "checkMXremote");
    mxremoteurl = make<QLineEdit>(groupBoxMX, "mxremoteurl");
    mxremoteurl->setInputMethodHints(Qt::ImhDigitsOnly);
    mxGrid->addWidget(label_17, 0, 0, 1, 3);
    mxGrid->addWidget(checkMXlocal, 1, 0, 1, 3);
    mxGrid->addWidget(checkMXremote, 2, 0);
    mxGrid->addWidget(mxremoteurl, 2, 2);
    s->addWidget(groupBoxMX);
    tabWidget->addTab(tab_instance, QString());

    // ---- Zuze Pages ----
    tab_ZuzePages = make<QWidget>(tabWidget, "tab_ZuzePages");
    s = pageStack(tab_ZuzePages, true, &c);
    WebViewGroup = group(c, s, "WebViewGroup");
    enableWebview = make<QCheckBox>(WebViewGroup, "enableWebview");
    // Given without tr(), so this caption is not offered for translation.
    enableWebview->setText("Web Control");
    webUrl_label = make<QLabel>(WebViewGroup, "webUrl_label");
    webUrl = make<QLineEdit>(WebViewGroup, "webUrl");
    noCapitals(webUrl);
    grid(WebViewGroup)->addWidget(enableWebview, 0, 0, 1, 2);
    grid(WebViewGroup)->addWidget(webUrl_label, 3, 0);
    grid(WebViewGroup)->addWidget(webUrl, 3, 1);
    PrompterGroup = group(c, s, "PrompterGroup");
    enablePrompter = make<QCheckBox>(PrompterGroup, "enablePrompter");
    // Passing no stack leaves the frame out of the page; it goes into row 1 of its own group,
    // under the switch. on_enablePrompter_toggled can then hide the details while the switch stays
    // in view.
    PrompterFrame = group(PrompterGroup, nullptr, "PrompterFrame");
    prompterFontLabel = make<QLabel>(PrompterFrame, "prompterFontLabel");
    prompterFontSize = make<QLineEdit>(PrompterFrame, "prompterFontSize");
    checkAsPrompter = make<QCheckBox>(PrompterFrame, "checkAsPrompter");
    labelSpeed = make<QLabel>(PrompterFrame, "labelSpeed");
    prompterSpeedMax = make<QLineEdit>(PrompterFrame, "prompterSpeedMax");
    // Covers rows 0 and 1, while its field sits in row 1.
    grid(PrompterFrame)->addWidget(prompterFontLabel, 0, 0, 2, 1);
    grid(PrompterFrame)->addWidget(prompterFontSize, 1, 2);
    grid(PrompterFrame)->addWidget(checkAsPrompter, 2, 0);
    grid(PrompterFrame)->addWidget(labelSpeed, 2, 1);
    grid(PrompterFrame)->addWidget(prompterSpeedMax, 2, 2);
    grid(PrompterGroup)->addWidget(enablePrompter, 0, 0);
    grid(PrompterGroup)->addWidget(PrompterFrame, 1, 0);
    SoundBitesGroup = group(c, s, "SoundBitesGroup");
    enableSoundBites = make<QCheckBox>(SoundBitesGroup, "enableSoundBites");
    // The same nesting as the prompter, but without the inner border.
    SoundBitesFrame = group(SoundBitesGroup, nullptr, "SoundBitesFrame", false);
    g = grid(SoundBitesFrame);
    // Spare width is shared 1 : 4 : 1, so of 600 pixels the middle column gets about 400 and the
    // outer ones about 100 each. The file and name fields stand in that middle column.
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 4);
    g->setColumnStretch(2, 1);
    label_10 = make<QLabel>(SoundBitesFrame, "label_10");
    SoundBitesColumns = make<QLineEdit>(SoundBitesFrame, "SoundBitesColumns");
    tableSoundBites = make<QTableWidget>(SoundBitesFrame, "tableSoundBites");
    // Cells cannot be edited in place and one can be selected at a time; the edit fields stand
    // below the table.
    tableSoundBites->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableSoundBites->setSelectionMode(QAbstractItemView::SingleSelection);
    tableSoundBites->horizontalHeader()->hide();
    tableSoundBites->verticalHeader()->hide();
    label_14 = make<QLabel>(SoundBitesFrame, "label_14");
    transport = line(SoundBitesFrame, "transport");
    addButton = make<QPushButton>(transport, "addButton");
    leftButton = make<QPushButton>(transport, "leftButton");
    rightButton = make<QPushButton>(transport, "rightButton");
    removeButton = make<QPushButton>(transport, "removeButton");
    // Paired by position with the button list in the loop, so an added button needs its picture at
    // the same place.
    const char* images[] = {":/Plus", ":/EditRew", ":/EditFFwd", ":/Minus"};
    i = 0;
    for (QPushButton* b : {addButton, leftButton, rightButton, removeButton}) {
        b->setMinimumSize(40, 40);
        b->setIcon(QIcon(QString::fromLatin1(images[i++])));
        add(transport, b);
    }
    rightButton->setAutoRepeatDelay(304);
    file_label = make<QLabel>(SoundBitesFrame, "file_label");
    SoundBitesFile = make<QLineEdit>(SoundBitesFrame, "SoundBitesFile");
    SoundBitesChoose = make<QPushButton>(SoundBitesFrame, "SoundBitesChoose");
    name_label = make<QLabel>(SoundBitesFrame, "name_label");
    SoundBitesName = make<QLineEdit>(SoundBitesFrame, "SoundBitesName");
    SoundBitesColor = make<QPushButton>(SoundBitesFrame, "SoundBitesColor");
    noCapitals(SoundBitesFile);
    noCapitals(SoundBitesName);
    g->addWidget(label_10, 0, 0);
    g->addWidget(SoundBitesColumns, 0, 1);
    // Spans all three columns, so the table takes the full width whatever the column shares.
    g->addWidget(tableSoundBites, 1, 0, 1, 3);
    g->addWidget(label_14, 2, 0);
    g->addWidget(transport, 2, 1, 1, 2);
    g->addWidget(file_label, 3, 0);
    g->addWidget(SoundBitesFile, 3, 1);
    g->addWidget(SoundBitesChoose, 3, 2);
    g->addWidget(name_label, 4, 0);
    g->addWidget(SoundBitesName, 4, 1);
    g->addWidget(SoundBitesColor, 4, 2);
    grid(SoundBitesGroup)->addWidget(enableSoundBites, 0, 0);
    grid(SoundBitesGroup)->addWidget(SoundBitesFrame, 1, 0);
    tabWidget->addTab(tab_ZuzePages, QString());

    // Has to come after the last widget is made, because the form's members are not all set before
    // this point.
    retranslateUi(dialog);
    // Opens on the general page, which was added first and has index 0.
    tabWidget->setCurrentIndex(0);
}
