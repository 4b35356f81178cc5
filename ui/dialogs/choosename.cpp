/*
 * Asks for one line of text in a form chosen by the constructor's format: plain, password, or a
 * name with lists that build a pattern of codes. The lists are preselected from the format, and
 * showExample later rebuilds pattern and example from them. Either showExec runs the prompt
 * modally and the caller reads theText, or the owner shows it and waits for newText and hideme.
 * runningModal tells these two apart when the window is closed. The window's place is restored on
 * each show and stored on each hide.
 */
#include "choosename.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include "DarkStyle.h"
#include "DialogSettingsKeys.h"
#include "WindowPosition.h"
#include "inisettings.h"

namespace {

// Reserved as a format: it selects the password form and is never read as a pattern.
const char kPasswordFormat[] = "pw";
const char kDefaultPattern[] = "%b_%n";
const char kPartSeparator[] = "_";

// Pattern codes.
const char kNoCode[] = "";
const char kProjectCode[] = "%b";
const char kStationCode[] = "%d";
const char kCallerCode[] = "%i";
const char kCounterCode[] = "%n";
const char kStampCode[] = "%s";
// Letters that select a list entry when a part of a given format holds them.
constexpr QChar kCounterLetter = QLatin1Char('n');
constexpr QChar kStampLetter = QLatin1Char('s');
constexpr QChar kStationLetter = QLatin1Char('d');
constexpr QChar kCallerLetter = QLatin1Char('i');

// Entries of the lists, in order.
enum AutomatedEntry : int { AUTOMATED_NONE = 0, AUTOMATED_COUNTER = 1, AUTOMATED_STAMP = 2 };
enum NameEntry : int { NAME_PROJECT = 0, NAME_STATION = 1, NAME_CALLER = 2 };

// What the example shows in place of the counter and the stamp.
const char kExampleCounter[] = "001";
const char kStampFormat[] = "yyMMdd-HHmmss";

// Saved positions above this are moved down to it.
constexpr int kMinTop = 20;

const char kShowPasswordOnDark[] = ":/ShowPWlight";
const char kShowPasswordOnLight[] = ":/ShowPWdark";

// Shared by all prompts and not owned by any. While it is null, texts pass unchanged.
choosename::NameCleaner fileNameCleaner = nullptr;

// Returns the pointer with its own type, so a widget can be created, named and stored in one
// expression.
template <typename W>
W* named(W* widget, const char* objectName) {
    widget->setObjectName(objectName);
    return widget;
}

// The automated entry a part selects; later tests win.
int automatedEntry(const QString& part, int current) {
    // The letter alone decides, with or without "%". A part holding both, such as "%n%s", ends as
    // the stamp, and one holding neither keeps the entry passed in.
    if (part.contains(kCounterLetter)) current = AUTOMATED_COUNTER;
    if (part.contains(kStampLetter)) current = AUTOMATED_STAMP;
    return current;
}

int nameEntry(const QString& part, int current) {
    // "%b" contains neither letter and so keeps the entry passed in, which starts as the project
    // name.
    if (part.contains(kStationLetter)) current = NAME_STATION;
    if (part.contains(kCallerLetter)) current = NAME_CALLER;
    return current;
}

}  // namespace

choosename::choosename(QWidget* parent, const QString& title, const QString& labelText, const QString& initialText,
                       const QString& format)
    : QDialog(parent) {
    buildForm();
    // The lists need their entries before preselect below, because an index set on an empty list
    // has no effect.
    fillLists();
    setWindowTitle(title);
    labelName->setText(labelText);
    name->setEchoMode(QLineEdit::Normal);
    name->setInputMethodHints(Qt::ImhNone);
    buttonShowPW->hide();

    if (format.isEmpty()) {
        pattern = QLatin1String(kDefaultPattern);
        frameFormat->hide();
    } else if (format == QLatin1String(kPasswordFormat)) {
        pattern = QLatin1String(kDefaultPattern);
        frameFormat->hide();
        name->setEchoMode(QLineEdit::Password);
        name->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        buttonShowPW->setIcon(QIcon(QLatin1String(isDarkStyle ? kShowPasswordOnDark : kShowPasswordOnLight)));
        buttonShowPW->show();
    } else {
        pattern = format;
        // Runs before the lists are connected, so setting the entries does not count as a choice
        // by the user.
        preselect(format);
        for (QComboBox* list : {comboBegin, comboName, comboEnd})
            connect(list, &QComboBox::currentIndexChanged, this, &choosename::showExample);
    }

    // OK is disabled only once the field becomes empty: an empty answer
    // can be given (a restore without password).
    name->setText(initialText);
    // Stays hidden until SetComment supplies a text.
    statustext->hide();
    raise();
}

void choosename::setFileNameCleaner(NameCleaner cleaner) { fileNameCleaner = cleaner; }

void choosename::setStationName(const QString& station) { stationName = station; }

void choosename::buildForm() {
    setObjectName("choosename");

    statustext = named(new QLabel(this), "statustext");
    statustext->setWordWrap(true);
    labelName = named(new QLabel(tr("Project name"), this), "labelName");
    name = named(new QLineEdit(this), "name");
    name->setAccessibleName("name");
    buttonShowPW = named(new QToolButton(this), "buttonShowPW");
    auto* field = new QHBoxLayout;
    field->addWidget(name);
    field->addWidget(buttonShowPW);

    frameFormat = named(new QFrame(this), "frameFormat");
    labelBegin = named(new QLabel(tr("Automated Begin"), frameFormat), "labelBegin");
    comboBegin = named(new QComboBox(frameFormat), "comboBegin");
    labelCaller = named(new QLabel(tr("Name"), frameFormat), "labelCaller");
    comboName = named(new QComboBox(frameFormat), "comboName");
    labelEnd = named(new QLabel(tr("Automated End"), frameFormat), "labelEnd");
    comboEnd = named(new QComboBox(frameFormat), "comboEnd");
    example = named(new QLabel(frameFormat), "example");
    example->setAlignment(Qt::AlignCenter);
    auto* grid = new QGridLayout(frameFormat);
    grid->addWidget(labelBegin, 0, 0);
    grid->addWidget(comboBegin, 0, 1);
    grid->addWidget(labelCaller, 1, 0);
    grid->addWidget(comboName, 1, 1);
    grid->addWidget(labelEnd, 2, 0);
    grid->addWidget(comboEnd, 2, 1);
    grid->addWidget(example, 3, 0, 1, 2);
    // The begin of a pattern can be kept but not chosen; the end is shown only.
    labelBegin->hide();
    comboBegin->hide();
    comboEnd->setEnabled(false);

    OK = named(new QPushButton(tr("Ok"), this), "OK");
    Cancel = named(new QPushButton(tr("Cancel"), this), "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Cancel);
    buttons->addWidget(OK);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(statustext);
    layout->addWidget(labelName);
    layout->addLayout(field);
    layout->addWidget(frameFormat);
    layout->addLayout(buttons);

    connect(OK, &QPushButton::clicked, this, &choosename::on_OK_clicked);
    connect(Cancel, &QPushButton::clicked, this, &choosename::on_Cancel_clicked);
    connect(name, &QLineEdit::textChanged, this, &choosename::on_name_textChanged);
    connect(buttonShowPW, &QToolButton::pressed, this, &choosename::on_buttonShowPW_pressed);
    connect(buttonShowPW, &QToolButton::released, this, &choosename::on_buttonShowPW_released);
}

void choosename::fillLists() {
    // The code travels as item data beside the translated text, so the pattern does not depend on
    // the language.
    for (QComboBox* list : {comboBegin, comboEnd}) {
        list->addItem(tr("None"), QLatin1String(kNoCode));
        list->addItem(tr("File Counter"), QLatin1String(kCounterCode));
        list->addItem(tr("DateTime stamp"), QLatin1String(kStampCode));
    }
    comboName->addItem(tr("Use Project Name"), QLatin1String(kProjectCode));
    comboName->addItem(tr("Use Station Name"), QLatin1String(kStationCode));
    comboName->addItem(tr("Use Caller Id"), QLatin1String(kCallerCode));
}

void choosename::preselect(const QString& format) {
    const QStringList parts = format.split(QLatin1String(kPartSeparator));
    int begin = AUTOMATED_NONE;
    int nameChoice = NAME_PROJECT;
    int end = AUTOMATED_NONE;
    switch (parts.size()) {
    case 1:
        nameChoice = nameEntry(parts.at(0), nameChoice);
        break;
    // With two parts the name may stand in either, so both are searched for it. "%b_%n" gives no
    // begin, the project name and a counter at the end; "%n_%d" gives a counter at the beginning,
    // the station name and no end.
    case 2:
        begin = automatedEntry(parts.at(0), begin);
        nameChoice = nameEntry(parts.at(0), nameChoice);
        nameChoice = nameEntry(parts.at(1), nameChoice);
        end = automatedEntry(parts.at(1), end);
        break;
    // Here each part has its fixed place: "%s_%i_%n" selects the stamp, the caller and the
    // counter.
    case 3:
        begin = automatedEntry(parts.at(0), begin);
        nameChoice = nameEntry(parts.at(1), nameChoice);
        end = automatedEntry(parts.at(2), end);
        break;
    default:  // more than three parts: the first entries
        break;
    }
    comboBegin->setCurrentIndex(begin);
    comboName->setCurrentIndex(nameChoice);
    comboEnd->setCurrentIndex(end);
}

// The text comes by value because the cleaner changes it in place; the caller's string stays as it
// was.
QString choosename::cleaned(QString text) const {
    if (fileNameCleaner) fileNameCleaner(text);
    return text;
}

void choosename::SetComment(const QString& text) {
    statustext->setText(text);
    statustext->show();
}

bool choosename::showExec() {
    // The unique connections let showExec be called again without doubling them. They come after
    // those made in buildForm, so newText is emitted before the dialog is accepted.
    connect(OK, &QPushButton::clicked, this, &QDialog::accept, Qt::UniqueConnection);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject, Qt::UniqueConnection);
    // Has to be set before exec, which returns only once the prompt is over; hideEvent clears it.
    runningModal = true;
    return exec() == QDialog::Accepted;
}

// The text as typed. Unlike the one sent by newText, it has not been through the cleaner.
QString choosename::theText() const { return name->text(); }

void choosename::showExample() {
    // In the plain and password forms the frame is hidden, so the pattern keeps the default from
    // the constructor. The same test skips calls made before the window is shown.
    if (!example->isVisible()) return;
    QString rebuilt;
    // The begin list is never visible but still counts, so a begin part of the given format
    // survives the rebuilding. An entry of None adds neither code nor separator.
    if (comboBegin->currentIndex() > AUTOMATED_NONE)
        rebuilt = comboBegin->currentData().toString() + QLatin1String(kPartSeparator);
    rebuilt += comboName->currentData().toString();
    if (comboEnd->currentIndex() > AUTOMATED_NONE)
        rebuilt += QLatin1String(kPartSeparator) + comboEnd->currentData().toString();
    // From here on this is the pattern that OK reports, in place of the format passed in.
    pattern = rebuilt;

    QString text = pattern;
    text.replace(QLatin1String(kProjectCode), name->text());
    text.replace(QLatin1String(kCallerCode), tr("Caller Id"));
    text.replace(QLatin1String(kStationCode), stationName);
    text.replace(QLatin1String(kCounterCode), QLatin1String(kExampleCounter));
    text.replace(QLatin1String(kStampCode), QDateTime::currentDateTime().toString(QLatin1String(kStampFormat)));
    // Separators become spaces only in the example, not in the pattern. With "%b_%n" and the name
    // "My.Net" the text is first "My.Net_001" and then "My Net 001", before cleaning.
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1Char('.'), QLatin1Char(' '));
    example->setText(cleaned(text));
}

void choosename::on_OK_clicked() {
    const QString text = cleaned(name->text());
    // Nothing is sent when the text is empty or the cleaner leaves nothing of it. In a modal run
    // the dialog is still accepted, and theText gives the caller the empty answer.
    if (text.isEmpty()) return;
    // Sent before hideme, so a directly connected owner has the text before it is asked to hide
    // the prompt.
    emit newText(text, pattern);
    emit hideme();
}

void choosename::on_Cancel_clicked() { emit hideme(); }

// Setting an empty text on an empty field emits no change, which is why OK starts enabled there.
// Once something was typed, clearing the field disables it.
void choosename::on_name_textChanged(const QString& text) { OK->setEnabled(!text.isEmpty()); }

// The password is readable only while the button is held down.
void choosename::on_buttonShowPW_pressed() { name->setEchoMode(QLineEdit::Normal); }

void choosename::on_buttonShowPW_released() { name->setEchoMode(QLineEdit::Password); }

void choosename::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Restoring the place here would undo a move made since the prompt was opened.
    if (event->spontaneous()) return;  // back from being minimised
    // The fallback when no place is stored: the prompt's own size, centred on the parent or,
    // without one, on the primary screen.
    QRect centred(QPoint(0, 0), frameGeometry().size());
    if (parentWidget()) {
        centred.moveCenter(parentWidget()->geometry().center());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        centred.moveCenter(screen->availableGeometry().center());
    }
    // A stored value that is no rectangle turns into a null one, which AdjustWindowPosition
    // ignores, leaving the window where it is.
    savedGeometry = inisettings ? inisettings->value(DialogSettingsKeys::kChooseNameGeometry, centred).toRect()
                                : centred;
    // Only the position changes: a top of -5 becomes 20 and the height stays. This comes before
    // the adjustment, which then checks the moved rectangle against the screen.
    if (savedGeometry.top() < kMinTop) savedGeometry.moveTop(kMinTop);
    AdjustWindowPosition(this, &savedGeometry);
    // Called here because the example label has to be visible for it. It also brings the stamp up
    // to the current time.
    showExample();
    raise();
}

void choosename::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (event->spontaneous()) return;  // minimised: still open
    // Reached however the prompt ends, by a button or by its owner, so the place is stored in both
    // ways of running it.
    savedGeometry = getWindowPosition(this);
    if (inisettings) inisettings->setValue(DialogSettingsKeys::kChooseNameGeometry, savedGeometry);
    runningModal = false;
}

void choosename::closeEvent(QCloseEvent* event) {
    // A modal run may close at once, which ends exec. Otherwise the window stays open until the
    // owner answers hideme, and a window already hidden is simply closed.
    if (isVisible() && !runningModal) {
        // The owner hides a non-modal prompt.
        event->ignore();
        emit hideme();
        return;
    }
    event->accept();
}
