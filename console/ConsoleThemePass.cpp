#include "ConsoleThemePass.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "ButtonLongPress.h"
#include "LevelMeterWidget.h"
#include "ZuzeWindowForm.h"

namespace {

constexpr int kFaderDesignHeight = 198;
constexpr int kFaderDesignWidth = 40;
constexpr int kKnobDesignHeight = 36;
constexpr char kFocusColour[] = "#f58427";

void fixSquare(QWidget* w, int side) { w->setFixedSize(side, side); }

void fixSquareButton(QToolButton* b, int side, int icon) {
    b->setFixedSize(side, side);
    b->setIconSize(QSize(icon, icon));
}

}  // namespace

void ApplyConsoleTheme(ZuzeWindowForm& ui, int theme, float s, bool oneWayStation, ConsoleThemeState& state) {
    auto S = [s](double v) { return static_cast<int>(v * s); };

    ui.splitter->setHandleWidth(0);
    ui.splitter->setStyleSheet(QStringLiteral("QSplitter::handle { border: none; background: transparent; image: none;}"));
    ui.gridLayoutDisplay->setContentsMargins(S(6), S(4), S(6), S(4));
    ui.gridLayoutDisplay->setHorizontalSpacing(S(4));
    ui.gridLayoutDisplay->setVerticalSpacing(S(4));
    for (QWidget* w : {static_cast<QWidget*>(ui.DisplayAntenna), static_cast<QWidget*>(ui.DisplayRecord),
                       static_cast<QWidget*>(ui.DisplayPlay)})
        fixSquare(w, S(20));
    for (QPushButton* b : {ui.stationPresence, ui.pushMuteBell}) {
        fixSquare(b, S(20));
        b->setIconSize(QSize(S(20), S(20)));
    }
    ui.gridLayoutDisplayVU->setContentsMargins(S(6), 0, S(6), S(4));
    ui.gridLayoutDisplayVU->setHorizontalSpacing(S(4));

    if (oneWayStation) {
        for (QWidget* w : {static_cast<QWidget*>(ui._LevelMeter), static_cast<QWidget*>(ui.label),
                           static_cast<QWidget*>(ui.status_label)})
            w->setFixedHeight(S(20));
        ui.status_label->setStyleSheet(QStringLiteral("QLabel { font: bold %1px; } ").arg(S(14)));
        ui.label->setText(ZuzeWindowForm::tr(""));
        ui.gridLayoutDisplayVU->setAlignment(ui._LED, Qt::AlignCenter);
    } else {
        for (QWidget* w : {static_cast<QWidget*>(ui._LevelMeter), static_cast<QWidget*>(ui.label),
                           static_cast<QWidget*>(ui.status_label)})
            w->setFixedHeight(S(40));
        ui.status_label->setStyleSheet(QStringLiteral("QLabel { font: bold %1px; } ").arg(S(11)));
        ui.label->setText(QStringLiteral("OUT\n\nIN"));
        ui.gridLayoutDisplayVU->setAlignment(ui._LED, Qt::AlignLeft | Qt::AlignBottom);
    }

    ui.status_label->setFixedWidth(S(14));
    ui.gridLayout->setContentsMargins(S(6), S(4), S(6), S(4));
    ui.gridLayout->setSpacing(S(4));

    state.sliderScale = static_cast<float>(ui.HeadPhoneLevel->height()) / kFaderDesignHeight;
    ui.HeadPhoneLevel->setFixedWidth(static_cast<int>(kFaderDesignWidth * state.sliderScale));
    ui.MicLevel->setFixedWidth(static_cast<int>(kFaderDesignWidth * state.sliderScale));

    ui.HeadPhoneButton->setFixedSize(S(40), S(40));
    ui.CueButton->setFixedSize(S(40), S(40));
    ui.PushToTalk->setFixedSize(S(67), S(40));
    ui.Settings->setFixedSize(S(35), S(40));
    ui.pushPhoneUI->setFixedSize(S(24), S(40));
    ui.About->setFixedSize(S(75), S(100));

    ui.horizontalLayoutButtons->setContentsMargins(S(9), S(9), S(9), 0);
    fixSquareButton(ui.RecordButton, S(47), S(18));
    fixSquareButton(ui.PlayButton, S(70), S(32));
    fixSquareButton(ui.MicButton, S(70), S(36));
    fixSquareButton(ui.DirButton, S(47), S(23));
    fixSquareButton(ui.ConnectButton, S(47), S(23));
    ui._LED->setFixedSize(S(14), S(14));
    for (QLabel* l : {ui.labelHPdB, ui.labelMicDB}) {
        l->setFixedHeight(S(28));
        l->setFixedWidth(l->height() * 16 / 9);
    }

    if (theme >= 0) {
        ConsoleThemeColors(theme, &state.colors);
        ui._LevelMeter->setColors(state.colors.meterTopColor, state.colors.meterUnlitColor, state.colors.meterLitColor,
                                  state.colors.textColor);
        ui.Settings->setStyleSheet(
            QStringLiteral("QPushButton{ image: url(theme:Settings);} QPushButton:disabled{ image: none;}"));
        if (ui._LED->styleSheet().isEmpty()) ui._LED->setStyleSheet(QStringLiteral("QPushButton{image: url(:/LEDGray);}"));
    }

    ui.BackGround->setStyleSheet(
        QStringLiteral("QWidget { border: none; border-image:none; color:%2; font: normal %1px; font-family: \"Arial\";  "
                       "background-color: transparent; }QAbstractButton:focus { border: 1px solid %3; border-radius: 0; "
                       "}QSlider:focus { border: 1px solid %3; border-radius: 0; }QFrame#BackGround{ border-image: "
                       "url(theme:BackGround); }")
            .arg(S(18))
            .arg(state.colors.textColor, QString::fromLatin1(kFocusColour)));
    ui.DisplayFrame->setStyleSheet(QStringLiteral("QAbstractButton{ Text-align:left; }"));
    ui.DisplayFrameMain->setStyleSheet(
        QStringLiteral("QFrame#DisplayFrameMain{ background-color: %2; border-bottom: %1px solid black; "
                       "}QAbstractButton:pressed { background-color: grey; }")
            .arg(static_cast<int>(s))
            .arg(state.colors.displayColor));
    ui.label->setStyleSheet(QStringLiteral("QLabel { font: bold %1px; } ").arg(S(11)));

    ui.sliderswidget->setContentsMargins(0, 0, 0, S(4));
    const QString fader = QStringLiteral(
                              "QSlider::groove:vertical { border-image:url(theme:SliderGroove); }QSlider::handle:vertical "
                              "{ border: 0; height: %1px; image:url(theme:SliderKnob); "
                              "}QSlider::handle:vertical:disabled {image:url(theme:SliderKnobLock);}")
                              .arg(static_cast<int>(kKnobDesignHeight * state.sliderScale));
    ui.HeadPhoneLevel->setStyleSheet(fader);
    ui.MicLevel->setStyleSheet(fader);

    ui.DisplayButtonPage->setStyleSheet(
        QStringLiteral("QLabel { font: normal %1px; }QPushButton:!pressed { background-color: rgba(0,0,0,30); "
                       "}QPushButton:pressed{ background-color: rgba(0,0,0,10); }QProgressBar { border: none; "
                       "background-color: transparent; max-height: 0.5em;}QProgressBar::chunk  { border: none; "
                       "background-color: rgba(0,0,0,100); margin: 0;}QPushButton:disabled{ color: #cecece; }")
            .arg(S(14)));
    ui.pageSelector->setStyleSheet(
        QStringLiteral("QToolButton {font: normal %1px; min-height: 1.5em; }QToolButton:checked { color: "
                       "rgba(255,255,255,255); background-color: rgba(0,0,0,120); }QFrame { background-color: "
                       "rgba(0,0,0,30); border-bottom: 1px solid rgba(0,0,0,60); }")
            .arg(S(14)));
}
