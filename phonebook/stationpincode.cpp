#include "stationpincode.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "PhoneBook.h"

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 420;
constexpr int kLogoMinimum = 100;
// The logo is this many application font heights wide and high.
constexpr double kLogoFontSizes = 7.0;
// Short station names are drawn up to this many times the normal size.
constexpr double kNameScaleMax = 3.0;
constexpr int kCodeLength = 16;
const char kLogoStyle[] =
    "QAbstractButton { border-image: none; border: none; background: none; image: url(\":/ButtonAbout\");  }";
// A logo that shows a station icon draws only the icon.
const char kIconLogoStyle[] = "QAbstractButton{ border-image: none; image: none; border: none; background: none; }";
const char kStationStyle[] = "QLabel { font-size: 17pt; }";
const char kStationSizeStyle[] = "QLabel{font-size: %1px;}";
const char kCodeStyle[] = "QLineEdit {font-size: 30pt; }";
const char kInitialCode[] = "0000";

// The application font's size in pixels.
int fontPixels() { return QFontInfo(QApplication::font()).pixelSize(); }

}  // namespace

stationpincode::stationpincode(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint) {
    setObjectName("stationpincode");
    setWindowTitle(tr("Enter Code"));
    resize(kWidth, kHeight);

    auto* total = new QFrame(this);
    total->setObjectName("totalframe");
    total->setFrameShape(QFrame::StyledPanel);

    logo = new QPushButton(total);
    logo->setObjectName("logo");
    logo->setFlat(true);
    logo->setStyleSheet(kLogoStyle);
    logo->setMinimumSize(kLogoMinimum, kLogoMinimum);

    station = new QLabel(tr("Station Name"), total);
    station->setObjectName("station");
    station->setStyleSheet(kStationStyle);
    station->setAlignment(Qt::AlignCenter);

    statustext = new QLabel(tr("Enter today's password for the station:"), total);
    statustext->setObjectName("statustext");
    statustext->setAlignment(Qt::AlignCenter);
    statustext->setWordWrap(true);
    statustext->setOpenExternalLinks(true);

    auto* codeFrame = new QFrame(total);
    codeFrame->setObjectName("frame");
    pincode = new QLineEdit(QLatin1String(kInitialCode), codeFrame);
    pincode->setObjectName("pincode");
    pincode->setStyleSheet(kCodeStyle);
    pincode->setFrame(false);
    pincode->setAlignment(Qt::AlignCenter);
    pincode->setMaxLength(kCodeLength);
    pincode->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    pincode->setAccessibleName("pincode");
    auto* codeLayout = new QVBoxLayout(codeFrame);
    codeLayout->addWidget(pincode);

    ok = new QPushButton(tr("Ok"), total);
    ok->setObjectName("Ok");
    cancel = new QPushButton(tr("Cancel"), total);
    cancel->setObjectName("Cancel");
    for (QPushButton* button : {logo, ok, cancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* inner = new QVBoxLayout(total);
    inner->addWidget(logo, 0, Qt::AlignHCenter);
    inner->addWidget(station);
    inner->addWidget(statustext);
    inner->addWidget(codeFrame);
    inner->addLayout(buttons);
    inner->addStretch();
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(total);

    // Set after the translatable text, and not translated.
    statustext->setText(QStringLiteral("Enter station pincode:"));

    okWait.setSingleShot(true);
    okWait.setTimerType(Qt::PreciseTimer);
    connect(&okWait, &QTimer::timeout, this, [this] { ok->setEnabled(true); });
    connect(ok, &QPushButton::clicked, this, &stationpincode::on_Ok_clicked);
    connect(cancel, &QPushButton::clicked, this, &stationpincode::on_Cancel_clicked);

    StationPinCodes::convertLegacyCode();
}

bool stationpincode::checkPinCode(const QString& name, const QString& seed, const QString& icon, bool showDialog) {
    stationName = name;
    codes.generateCodes(seed);
    if (codes.rememberedCodeOpens(name)) return true;
    if (!showDialog) return false;

    reset();
    showStation(name, icon);
    return exec() == QDialog::Accepted;
}

void stationpincode::showStation(const QString& name, const QString& icon) {
    const int pixels = fontPixels();
    const int side = static_cast<int>(pixels * kLogoFontSizes);
    logo->setFixedSize(side, side);
    const QIcon picture = PhoneBook::getIcon(icon);
    if (picture.isNull()) {
        logo->setIcon(QIcon());
        logo->setStyleSheet(kLogoStyle);
    } else {
        logo->setStyleSheet(kIconLogoStyle);
        logo->setText(QString());
        logo->setIcon(picture);
        logo->setIconSize(QSize(side, side));
    }

    const int half = width() / 2;
    const int nameWidth = QFontMetrics(statustext->font()).horizontalAdvance(name);
    const double scale = nameWidth > 0 ? std::min(kNameScaleMax, static_cast<double>(half) / nameWidth) : kNameScaleMax;
    const int size = std::max(static_cast<int>(pixels * scale), pixels);
    station->setStyleSheet(QString::fromLatin1(kStationSizeStyle).arg(size));
    station->setText(name);
}

void stationpincode::reset() {
    pincode->clear();
    pincode->setFocus();
}

void stationpincode::on_Ok_clicked() {
    if (!ok->isEnabled()) return;  // still waiting after wrong codes
    if (codes.verifyCode(stationName, pincode->text())) {
        wrongInARow = 0;
        accept();
        return;
    }
    QApplication::beep();
    reset();
    ++wrongInARow;
    if (wrongInARow > kFreeTries) {
        ok->setEnabled(false);
        okWait.start((wrongInARow - kFreeTries) * kWaitStepMs);
    }
}

void stationpincode::on_Cancel_clicked() { reject(); }
