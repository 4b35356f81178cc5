#include "MicPopup.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "ConsoleResources.h"
#include "ConsoleSettings.h"
#include "MonitorControls.h"
#include "inisettings.h"

namespace {

// The application font's pixel size when the application sets none.
constexpr int kDefaultFontPx = 13;
constexpr int kDialMinWidth = 44;
constexpr int kDialMinHeight = 198;
constexpr int kDialTickInterval = 4;
constexpr int kPresetIconPx = 12;
// The popup is narrow: frames and columns keep small margins so that the
// captions and the cue level fit.
constexpr int kFrameMargin = 2;

int applicationFontPx() {
    const int px = QApplication::font().pixelSize();
    return px > 0 ? px : kDefaultFontPx;
}

// A check box with an empty text, laid out right to left, above its caption.
QCheckBox* addSwitch(QVBoxLayout* column, QWidget* parent, const char* name, QLabel** caption,
                     const char* captionName) {
    auto* box = new QCheckBox(parent);  // owned by the frame
    box->setObjectName(QString::fromLatin1(name));
    box->setLayoutDirection(Qt::RightToLeft);
    auto* label = new QLabel(parent);  // owned by the frame
    label->setObjectName(QString::fromLatin1(captionName));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(box);
    column->addWidget(label);
    *caption = label;
    return box;
}

}  // namespace

MicPopup::MicPopup(MonitorControls* controls, QWidget* parent)
    : QDialog(parent, Qt::Popup), m_controls(controls) {
    InitConsoleResources();
    buildForm();
    setModal(false);
    const int px = static_cast<int>(applicationFontPx() * 0.75);
    setStyleSheet(QStringLiteral(
                      "QWidget { font: %1px; }QWidget:focus { border: 1px solid #f58427; border-radius: 0; }"
                      "QSlider::groove:vertical{ border-image:url(theme:SliderGroove); }"
                      "QSlider::handle:vertical {border: 0; height: 36px; width: 24px; image:url(theme:SliderKnob);  "
                      "margin: 0 -20px;}QSlider::handle:vertical:disabled {image:none;}")
                      .arg(px));
    frameDef->layout()->setSpacing(px);
    dialMonitor->setRange(CUE_LEVEL_LOWEST, CUE_LEVEL_HIGHEST);

    QSettings* settings = inisettings;
    const bool loCut = settings ? settings->value(ConsoleSettings::kLoCut, false).toBool() : false;
    LoCut->setChecked(loCut);
    m_controls->setLoCut(loCut);
    const bool fixedCue = settings ? settings->value(ConsoleSettings::kFixedCue, false).toBool() : false;
    const bool postHP = settings ? settings->value(ConsoleSettings::kPostHPCue, fixedCue).toBool() : fixedCue;
    m_controls->setPostHPCue(postHP);
    CuePostHP->setChecked(postHP);
    const int cueLevel = settings ? settings->value(ConsoleSettings::kCueLevel, 0).toInt() : 0;
    m_controls->setCueLevel(cueLevel);
    presetChanged();
}

MicPopup::~MicPopup() = default;

void MicPopup::buildForm() {
    setObjectName(QStringLiteral("MicPopup"));
    resize(WIDTH, HEIGHT);
    setMinimumSize(WIDTH, MIN_HEIGHT);
    setMaximumSize(WIDTH, MAX_HEIGHT);

    auto* outer = new QVBoxLayout(this);  // owned by the popup
    outer->setContentsMargins(0, 0, 0, 0);
    totalframe = new QFrame(this);
    totalframe->setObjectName(QStringLiteral("totalframe"));
    totalframe->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(totalframe);

    auto* grid = new QGridLayout(totalframe);  // owned by the frame
    grid->setContentsMargins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin);
    grid->setSpacing(kFrameMargin);
    pushButtonPOROD = new QToolButton(totalframe);
    pushButtonPOROD->setObjectName(QStringLiteral("pushButtonPOROD"));
    pushButtonPOROD->setIcon(QIcon(QStringLiteral(":/PoroD")));
    pushButtonPOROD->setIconSize(QSize(kPresetIconPx, kPresetIconPx));
    pushButtonPOROD->setStyleSheet(QStringLiteral("QToolButton\n{\n\tborder: none;\n\tborder-image: none;\n}"));
    poroPreset = new QLabel(totalframe);
    poroPreset->setObjectName(QStringLiteral("poroPreset"));
    poroPreset->setAlignment(Qt::AlignCenter);
    grid->addWidget(pushButtonPOROD, 0, 0);
    grid->addWidget(poroPreset, 0, 1, 1, 3);

    frameDef = new QFrame(totalframe);
    frameDef->setObjectName(QStringLiteral("frameDef"));
    frameDef->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(frameDef);  // owned by the frame
    column->setContentsMargins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin);
    StereoIn = addSwitch(column, frameDef, "StereoIn", &labelStereoIn, "labelStereoIn");
    MicCue = addSwitch(column, frameDef, "MicCue", &labelMicCue, "labelMicCue");
    CuePostHP = addSwitch(column, frameDef, "CuePostHP", &labelCuePostHP, "labelCuePostHP");
    CuePostHP->setChecked(true);
    MicMute = addSwitch(column, frameDef, "MicMute", &labelMicMute, "labelMicMute");
    LoCut = addSwitch(column, frameDef, "LoCut", &labelLoCut, "labelLoCut");
    grid->addWidget(frameDef, 1, 0, 1, 2);

    frameMon = new QFrame(totalframe);
    frameMon->setObjectName(QStringLiteral("frameMon"));
    frameMon->setFrameShape(QFrame::StyledPanel);
    auto* monitor = new QVBoxLayout(frameMon);  // owned by the frame
    monitor->setContentsMargins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin);
    auto* readout = new QHBoxLayout;             // owned by the monitor layout
    editMonitor = new QLineEdit(frameMon);
    editMonitor->setObjectName(QStringLiteral("editMonitor"));
    editMonitor->setReadOnly(true);
    editMonitor->setAlignment(Qt::AlignRight);
    editMonitor->setText(QStringLiteral("0"));
    labeldB = new QLabel(frameMon);
    labeldB->setObjectName(QStringLiteral("labeldB"));
    readout->addWidget(editMonitor, 2);
    readout->addWidget(labeldB, 1);
    monitor->addLayout(readout);
    dialMonitor = new QSlider(Qt::Vertical, frameMon);
    dialMonitor->setObjectName(QStringLiteral("dialMonitor"));
    dialMonitor->setMinimumSize(kDialMinWidth, kDialMinHeight);
    dialMonitor->setTickPosition(QSlider::TicksBothSides);
    dialMonitor->setTickInterval(kDialTickInterval);
    monitor->addWidget(dialMonitor, 0, Qt::AlignHCenter);
    labelMonitor = new QLabel(frameMon);
    labelMonitor->setObjectName(QStringLiteral("labelMonitor"));
    labelMonitor->setAlignment(Qt::AlignCenter);
    labelMonitor->setWordWrap(true);
    QFont normal = labelMonitor->font();
    normal.setBold(false);
    labelMonitor->setFont(normal);
    monitor->addWidget(labelMonitor);
    grid->addWidget(frameMon, 1, 2, 1, 2);

    setTabOrder(pushButtonPOROD, editMonitor);
    setTabOrder(editMonitor, dialMonitor);
    setTabOrder(dialMonitor, StereoIn);
    setTabOrder(StereoIn, MicCue);
    setTabOrder(MicCue, CuePostHP);
    setTabOrder(CuePostHP, MicMute);
    setTabOrder(MicMute, LoCut);

    retranslate();

    connect(MicMute, &QCheckBox::toggled, this, &MicPopup::on_MicMute_toggled);
    connect(MicCue, &QCheckBox::toggled, this, &MicPopup::on_MicCue_toggled);
    connect(CuePostHP, &QCheckBox::toggled, this, &MicPopup::on_CuePostHP_toggled);
    connect(LoCut, &QCheckBox::toggled, this, &MicPopup::on_LoCut_toggled);
    connect(dialMonitor, &QSlider::valueChanged, this, &MicPopup::on_dialMonitor_valueChanged);
    connect(StereoIn, &QCheckBox::toggled, this, &MicPopup::on_StereoIn_toggled);
    connect(pushButtonPOROD, &QToolButton::clicked, this, &MicPopup::on_pushButtonPOROD_clicked);
}

void MicPopup::retranslate() {
    poroPreset->setText(tr("Preset"));
    poroPreset->setToolTip(tr("Current Preset Name"));
    labelStereoIn->setText(tr("STEREO"));
    labelMicCue->setText(tr("CUE"));
    labelCuePostHP->setText(tr("CUE POST\nHP FADER"));
    labelMicMute->setText(tr("MUTE"));
    labelLoCut->setText(tr("LO CUT"));
    labeldB->setText(tr("dB"));
    labelMonitor->setText(tr("CUE  LEVEL"));
    struct Named {
        QWidget* widget;
        QString text;
    };
    for (const Named& n : {Named{StereoIn, tr("Stereo or Mono input")}, Named{MicCue, tr("Monitor")},
                           Named{CuePostHP, tr("Pre output monitor")}, Named{MicMute, tr("Mute Microphone")},
                           Named{LoCut, tr("Lo Cut filter")}, Named{editMonitor, tr("Monitor level in dB")}}) {
        n.widget->setToolTip(n.text);
        n.widget->setAccessibleName(n.text);
    }
    dialMonitor->setToolTip(tr("Monitor level in dB"));
    dialMonitor->setAccessibleName(tr("Monitor level"));
}

void MicPopup::presetChanged() {
    resize(minimumSize());
    poroPreset->hide();
    // The controller's control application is not offered on this platform.
    pushButtonPOROD->hide();
    CuePostHP->show();
    labelCuePostHP->show();
    updateButtons();
}

void MicPopup::updateButtons() {
    // Showing the controller's state is no user action: cue and mute are
    // not reported back to the console.
    {
        const QSignalBlocker cue(MicCue);
        const QSignalBlocker mute(MicMute);
        MicCue->setChecked(m_controls->isCueOn());
        MicMute->setChecked(m_controls->isInputMuted());
    }
    CuePostHP->setChecked(m_controls->isPostHPCue());
    dialMonitor->setValue(m_controls->cueLevel());
}

void MicPopup::updateStereoControl() {
    StereoIn->hide();
    labelStereoIn->hide();
}

void MicPopup::on_MicMute_toggled(bool checked) { emit zuze_mute(checked); }

void MicPopup::on_MicCue_toggled(bool checked) { emit zuze_cue(checked); }

void MicPopup::on_CuePostHP_toggled(bool checked) { m_controls->setPostHPCue(checked); }

void MicPopup::on_LoCut_toggled(bool checked) { m_controls->setLoCut(checked); }

void MicPopup::on_dialMonitor_valueChanged(int value) {
    editMonitor->setText(QString::number(value));
    m_controls->setCueLevel(value);
}

void MicPopup::on_StereoIn_toggled(bool) {}

void MicPopup::on_pushButtonPOROD_clicked() {
    // The button stays hidden: there is no control application to start.
}

void MicPopup::showEvent(QShowEvent* event) {
    updateStereoControl();
    QWidget* owner = parentWidget();
    if (!owner && m_anchor) owner = m_anchor->window();
    if (owner) {
        const QPoint corner = owner->mapToGlobal(owner->rect().bottomRight());
        move(corner - QPoint(width(), height()));
    }
    QDialog::showEvent(event);
}

void MicPopup::hideEvent(QHideEvent* event) {
    if (QSettings* settings = inisettings) {
        settings->setValue(ConsoleSettings::kLoCut, LoCut->isChecked());
        settings->setValue(ConsoleSettings::kPostHPCue, CuePostHP->isChecked());
        settings->setValue(ConsoleSettings::kCueLevel, dialMonitor->value());
    }
    QDialog::hideEvent(event);
}

void MicPopup::keyReleaseEvent(QKeyEvent* event) { event->accept(); }
