// The zuze console's microphone popup: cue on or off, cue before or after
// the headphone fader, microphone mute, low cut and the cue level. Low cut,
// cue routing and cue level go to the controller directly; cue and mute go
// to the console through zuze_cue and zuze_mute. Low cut, cue routing and
// cue level are kept under "Buttons/".
// It opens at the bottom-right corner of its parent or, without one, of
// the window that holds its anchor (the console inside the main window).
// GUI thread. Lifetime: created once with the console, a child of the
// console's parent widget; the controls must outlive it.
#pragma once

#include <QDialog>
#include <QPointer>

class MonitorControls;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

class MicPopup : public QDialog {
    Q_OBJECT
public:
    enum : int {
        WIDTH = 140,
        HEIGHT = 290,
        MIN_HEIGHT = 270,
        MAX_HEIGHT = 295,
        CUE_LEVEL_LOWEST = -60,
        CUE_LEVEL_HIGHEST = 0,
    };

    MicPopup(MonitorControls* controls, QWidget* parent = nullptr);
    ~MicPopup() override;

    void updateButtons();
    void retranslate();
    // The widget whose window the popup opens in when it has no parent.
    void setAnchor(QWidget* anchor) { m_anchor = anchor; }

signals:
    void zuze_cue(bool on);
    void zuze_mute(bool on);

public slots:
    void presetChanged();
    void updateStereoControl();

private slots:
    void on_MicMute_toggled(bool checked);
    void on_MicCue_toggled(bool checked);
    void on_CuePostHP_toggled(bool checked);
    void on_LoCut_toggled(bool checked);
    void on_dialMonitor_valueChanged(int value);
    void on_StereoIn_toggled(bool checked);
    void on_pushButtonPOROD_clicked();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void buildForm();

    MonitorControls* m_controls;  // not owned
    QPointer<QWidget> m_anchor;   // not owned
    QFrame* totalframe = nullptr;
    QLabel* poroPreset = nullptr;
    QToolButton* pushButtonPOROD = nullptr;
    QFrame* frameDef = nullptr;
    QCheckBox* StereoIn = nullptr;
    QLabel* labelStereoIn = nullptr;
    QCheckBox* MicCue = nullptr;
    QLabel* labelMicCue = nullptr;
    QCheckBox* CuePostHP = nullptr;
    QLabel* labelCuePostHP = nullptr;
    QCheckBox* MicMute = nullptr;
    QLabel* labelMicMute = nullptr;
    QCheckBox* LoCut = nullptr;
    QLabel* labelLoCut = nullptr;
    QFrame* frameMon = nullptr;
    QLineEdit* editMonitor = nullptr;
    QLabel* labeldB = nullptr;
    QSlider* dialMonitor = nullptr;
    QLabel* labelMonitor = nullptr;
};
