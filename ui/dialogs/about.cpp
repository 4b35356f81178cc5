/*
 * Builds the About page in code and switches its version label between the version and the build
 * number. The constructor lays out the form, hides the update controls and sets the texts without
 * fitting them. Each show then restyles the product logo, shrinks the version text to its label's
 * width and hides the update controls again. A click on the product logo flips buildView and goes
 * through retranslate, which sets the texts anew and repeats the show steps while the window is
 * visible.
 */
#include "about.h"

#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QStringList>
#include <QSysInfo>
#include <QVBoxLayout>
#include <QtGlobal>

#include "BuildNumber.h"
#include "ProgramVersion.h"

namespace {

constexpr int kWindowSide = 600;
constexpr int kLeftStretch = 1;
constexpr int kRightStretch = 2;
constexpr int kProductLogoWidth = 150;
constexpr int kProductLogoMinHeight = 32;
constexpr int kProductLogoMaxHeight = 197;
constexpr int kMakerLogoWidth = 160;
constexpr int kMakerLogoMinHeight = 30;
constexpr int kMakerLogoMaxHeight = 60;
constexpr int kVersionPointSize = 20;
constexpr int kVersionMinWidth = 300;
constexpr int kVersionMinHeight = 30;
constexpr int kCopyrightPointSize = 12;
// The version text is fitted in 1/256 steps of its width.
constexpr int kFitScaleShift = 8;
constexpr int kFitScale = 1 << kFitScaleShift;
constexpr int kSmallestFittedPixels = 1;
// Every this many clicks on the maker's logo show the platform line.
constexpr int kPlatformLineClicks = 5;
constexpr int kVersionParts = 3;

// The white texts stand on a dark ground of their own whatever the theme
// (behind the picture when one is built in), not on the theme's dialog
// picture.
const char kWindowStyle[] =
    "QDialog {\nborder-image: url(:/About);\nbackground-color: #2a2a2e;\nbackground-image: url();\n}\n\nQLabel{\nmin-"
    "height: 30px;\nmin-width: 300px;\ncolor: white;\n}\nQPushButton{\nmin-height: 30px;\n}";
const char kProductLogoFormStyle[] =
    "QPushButton{ \nbackground-color: transparent;\nborder-image: url(product:ButtonAbout);\n}\n";
const char kProductLogoShownStyle[] =
    "QPushButton{ border-image: url(product:ButtonAbout); min-width: 6em; min-height: 8em; "
    "background-color:transparent; }";
const char kMakerLogoImage[] = ":/LogoZQX";
const char kMakerLogoStyle[] = "QPushButton{\nbackground-color: transparent;\nborder-image: url(:/LogoZQX);\n}";
// Without the maker's picture the button is the maker's name, drawn as
// text without a frame.
const char kMakerName[] = "Quorvan";
const char kMakerNameStyle[] =
    "QPushButton{\nbackground-color: transparent;\nborder: none;\npadding: 2px;\ncolor: white;\ntext-align: left;\n}";
const char kTaglineAreaStyle[] =
    "QWidget {\nbackground-color:transparent;\nborder: none;\n}\n\nQLabel{\ncolor: #fbd17a;\nmin-width: "
    "40px;\nmargin: 0;\npadding-left: 6px;\npadding-right: 6px;\nbackground-color: #666666;\n}";
// Set on the label itself, so it wins over the window's QLabel rule: the minimum height of 30px
// gives way to one line of the fitted font, while the minimum width of 300px still holds.
const char kFittedVersionStyle[] = "font: %1px; min-height: 1.0em;";

// The compiler's date of this build ("Mmm dd yyyy") and its year.
const char kBuildDate[] = __DATE__;
// The year is the last four characters of the date. It is the day this source was compiled, so a
// build that reuses its object file keeps the earlier date.
QString buildYear() { return QString::fromLatin1(kBuildDate).right(4); }

// "OS major.minor.micro" of the running system; missing or unreadable parts are 0.
QString operatingSystemText() {
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    int numbers[kVersionParts] = {0, 0, 0};
    // Both bounds are needed: "14.5" stops after two parts and gives "OS 14.5.0", and a fourth
    // part is ignored. toInt returns 0 for text that is no number.
    for (int i = 0; i < kVersionParts && i < parts.size(); ++i) numbers[i] = parts.at(i).toInt();
    return QStringLiteral("OS %1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

QPushButton* makeButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    return button;
}

QLabel* makeLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

about::about(QWidget* parent) : QDialog(parent) {
    buildForm();
    // The mask keeps only the window type and drops the other hints, so no title bar buttons
    // remain beside the frameless look. Changing the flags hides a visible window, which does not
    // matter before the first show.
    setWindowFlags((windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    tagline->setAlignment(Qt::AlignCenter);
    checkUpdate->hide();
    labelUpdate->hide();
    doUpdate->hide();
    retranslate(false);
}

void about::buildForm() {
    setObjectName("about");
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kWindowSide, kWindowSide);
    setStyleSheet(kWindowStyle);

    VexaLogo = makeButton(this, "VexaLogo");
    VexaLogo->setFixedWidth(kProductLogoWidth);
    VexaLogo->setMinimumHeight(kProductLogoMinHeight);
    VexaLogo->setMaximumHeight(kProductLogoMaxHeight);
    VexaLogo->setStyleSheet(kProductLogoFormStyle);
    VexaLogo->setAccessibleName("Product Logo");
    checkUpdate = makeButton(this, "checkUpdate");
    labelUpdate = makeLabel(this, "labelUpdate");
    doUpdate = makeButton(this, "doUpdate");
    ZQXLogo = makeButton(this, "ZQXLogo");
    ZQXLogo->setFixedWidth(kMakerLogoWidth);
    ZQXLogo->setMinimumHeight(kMakerLogoMinHeight);
    ZQXLogo->setMaximumHeight(kMakerLogoMaxHeight);
    // The picture is an optional resource. Without this test a build lacking it would show an
    // empty, invisible button, although its clicks still count towards the platform line.
    if (QFile::exists(QString::fromLatin1(kMakerLogoImage))) {
        ZQXLogo->setStyleSheet(kMakerLogoStyle);
    } else {
        ZQXLogo->setText(QString::fromLatin1(kMakerName));
        ZQXLogo->setStyleSheet(kMakerNameStyle);
        QFont nameFont = ZQXLogo->font();
        nameFont.setPointSize(kCopyrightPointSize);
        ZQXLogo->setFont(nameFont);
    }
    ZQXLogo->setAccessibleName("Quorvan Logo");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them. Close is treated the same way below.
    for (QPushButton* button : {VexaLogo, checkUpdate, doUpdate, ZQXLogo}) button->setAutoDefault(false);

    auto* left = new QVBoxLayout;
    left->addWidget(VexaLogo);
    left->addWidget(checkUpdate);
    left->addWidget(labelUpdate);
    left->addWidget(doUpdate);
    left->addStretch();
    left->addWidget(ZQXLogo);

    VersionNr = makeLabel(this, "VersionNr");
    QFont versionFont = VersionNr->font();
    versionFont.setPointSize(kVersionPointSize);
    VersionNr->setFont(versionFont);
    VersionNr->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    VersionNr->setMinimumSize(kVersionMinWidth, kVersionMinHeight);

    taglineArea = new QScrollArea(this);
    taglineArea->setObjectName("taglineArea");
    taglineArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    taglineArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    taglineArea->setWidgetResizable(true);
    taglineArea->setStyleSheet(kTaglineAreaStyle);
    // One line high; the spacer below takes the rest of the column.
    taglineArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    tagline = makeLabel(taglineArea, "tagline");
    // The scroll area takes ownership of the label here and, being resizable, stretches it to its
    // own width, which lets the centred alignment take effect.
    taglineArea->setWidget(tagline);

    Close = makeButton(this, "Close");
    Close->setAutoDefault(false);
    label_copyright = makeLabel(this, "label_copyright");
    // Every text put in this label is read as markup, the platform line included, so "<" or "&" in
    // one would have to be escaped.
    label_copyright->setTextFormat(Qt::RichText);
    QFont copyrightFont = label_copyright->font();
    copyrightFont.setPointSize(kCopyrightPointSize);
    label_copyright->setFont(copyrightFont);
    label_copyright->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* right = new QVBoxLayout;
    right->addWidget(VersionNr);
    right->addWidget(taglineArea);
    right->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    right->addWidget(Close);
    right->addWidget(label_copyright);

    auto* columns = new QHBoxLayout(this);
    // The columns share the width 1 to 2 as far as their minimum widths allow.
    columns->addLayout(left, kLeftStretch);
    columns->addLayout(right, kRightStretch);

    // The slots carry the names Qt's automatic connection looks for, but are connected by hand.
    // Calling connectSlotsByName as well would run each twice, and one click on the product logo
    // would then flip the build view on and off again.
    connect(VexaLogo, &QPushButton::clicked, this, &about::on_VexaLogo_clicked);
    connect(ZQXLogo, &QPushButton::clicked, this, &about::on_ZQXLogo_clicked);
    connect(Close, &QPushButton::clicked, this, &about::on_Close_clicked);
    connect(checkUpdate, &QPushButton::clicked, this, &about::on_checkUpdate_clicked);
    connect(doUpdate, &QPushButton::clicked, this, &about::on_doUpdate_clicked);
}

void about::retranslate(bool refit) {
    setWindowTitle(tr("About Info"));
    checkUpdate->setText(tr("Check for Update"));
    labelUpdate->setText(tr("TextLabel"));
    doUpdate->setText(tr("Update now..."));
    tagline->setText(tr("a VEXA radio community app"));
    Close->setText(tr("Close"));
    // Also takes away a platform line left by on_ZQXLogo_clicked, which otherwise stays until the
    // next call of retranslate.
    label_copyright->setText(tr("Copyright %1 Quorvan").arg(buildYear()));

    // The macro must expand to a quoted string; a bare number would not compile here.
    const QString buildNumber = QStringLiteral(VEXA_BUILD_NUMBER);
    if (!buildView) {
        VersionNr->setText(tr("VEXA Atlas V %1").arg(version));
    } else if (buildNumber.contains(QLatin1Char('M')) || buildNumber.contains(QLatin1Char(':'))) {
        // A build of a modified or mixed checkout also names its day.
        VersionNr->setText(QStringLiteral("%1 %2").arg(buildNumber, QString::fromLatin1(kBuildDate)));
    } else {
        VersionNr->setText(tr("VEXA Atlas Build %1").arg(buildNumber));
    }

    // A hidden window is left alone, as its next show event runs the same steps.
    if (refit && isVisible()) runShowSteps();
}

void about::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    runShowSteps();
}

void about::runShowSteps() {
    // Replaces the sheet given in buildForm as a whole, so anything still wanted from that one has
    // to be repeated in this one.
    VexaLogo->setStyleSheet(kProductLogoShownStyle);
    fitVersionText();
    labelUpdate->hide();
    checkUpdate->hide();
    doUpdate->hide();
}

void about::fitVersionText() {
    const int width = VersionNr->width();
    const int advance = VersionNr->fontMetrics().horizontalAdvance(VersionNr->text());
    const int pixels = QFontInfo(VersionNr->font()).pixelSize();
    // Text that already fits keeps its font. Past this line advance is positive, so the division
    // below cannot be by zero.
    if (advance <= width || advance <= 0) return;
    // Integer scaling in 1/256 steps: a width of 300, an advance of 400 and a 27 pixel font give a
    // ratio of 192, then 192 * 27 / 256 = 20 after rounding down. The sheet below gets 19, one
    // pixel less, and never under 1.
    const int ratio = (width * kFitScale) / advance;
    const int fitted = (ratio * pixels) >> kFitScaleShift;
    if (fitted > pixels) return;
    VersionNr->setStyleSheet(QString::fromLatin1(kFittedVersionStyle).arg(qMax(fitted - 1, kSmallestFittedPixels)));
}

void about::keyReleaseEvent(QKeyEvent* event) {
    // Key releases belong to the window below.
    event->ignore();
}

void about::on_VexaLogo_clicked() {
    buildView = !buildView;
    retranslate(true);
}

void about::on_ZQXLogo_clicked() {
    // Counted for the whole run, across openings of the window.
    static int clicks = 0;
    const QString system = operatingSystemText();
    ++clicks;
    // The remainder is zero at clicks 5, 10 and so on; the other clicks leave the label as it is.
    if (clicks % kPlatformLineClicks != 0) return;
    // The first figure follows the physical size of the screen, the second is the resolution used
    // to turn point sizes into pixels. WordSize puts 32 or 64 before the "r".
    label_copyright->setText(QStringLiteral("%1 Dpi/%2 Dpi - Qt %3-%4r %5")
                                 .arg(physicalDpiX())
                                 .arg(logicalDpiX())
                                 .arg(QString::fromLatin1(qVersion()))
                                 .arg(QSysInfo::WordSize)
                                 .arg(system));
}

void about::on_Close_clicked() {
    // Switched back before the signal, so the next opening starts with the version again. The
    // window does not hide itself; that is left to the receiver of SwitchToZuze.
    if (buildView) {
        buildView = false;
        retranslate(true);
    }
    emit SwitchToZuze();
}

void about::on_checkUpdate_clicked() {}

void about::on_doUpdate_clicked() {}

void about::on_DebugTimer() {}
