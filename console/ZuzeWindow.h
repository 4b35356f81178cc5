// The zuze console: the console base with its form built in code, its
// show, hide and close handling, the splitter between display and controls,
// the themes and sizes, the indicators, the reactions to the controller's
// call states and the buttons the user works (microphone and connect, play,
// record, headphone, cue, faders, talk-back and its keys).
// Threads: GUI thread. Lifetime: created once by the main window (page 0 of
// its stack) with ControlZuzeLib set; owns its form and timers.
#pragma once

#include <QTimer>
#include <memory>

#include "ConsoleThemePass.h"
#include "ZuzeBase.h"

class ZuzeWindowForm;

class ZuzeWindow : public ZuzeBase {
    Q_OBJECT
public:
    enum : int {
        BUSY_PAINT_MS = 40,
        FAILURE_PAUSE_MS = 100,
        CUE_TEST_PAUSE_MS = 50,
        UNTALK_DELAY_MS = 300,
        THEME_DELAY_MS = 100,
        FADER_DESIGN_ZERO = 20,
    };
    // Talk-back modes, the station's "Pushtotalk" value.
    enum : int {
        TALKBACK_OFF = 0,
        TALKBACK_MUTES_HEADPHONES = 1,
        TALKBACK_MIC_ONLY = 2,
    };

    explicit ZuzeWindow(QWidget* parent = nullptr);
    ~ZuzeWindow() override;

    ZuzeWindowForm* form() const { return ui.get(); }
    int pushToTalkMode() const { return m_pushToTalkMode; }
    float scale() const { return m_scale; }

    virtual void setupWindow();
    void retranslate() override;
    bool askClose() override;
    void checkLandscapeView(QSize size) override;
    void setMicFaderType() override;
    void setMicSliderLock(bool lock) override;
    void setShowClock(bool show) override;
    void setDifferentiateWithoutColor(bool on) override;
    void CheckDisplayIndicators() override;
    void UpdatePlayFileName(const QString& name) override;
    void UpdateRecFileName(const QString& name) override;
    void UpdateStationName(const QString& name) override;
    void updateCueButton() override;
    void startShowClock(bool on) override;
    void showDisplayMenuZuzePages();
    void reloadAboutIcon();
    void AutoAnswer();
    void PushToTalk_toggle();

    QString PlayCounterText() const;
    QString RecordCounterText() const;

public slots:
    void reloadTheme();
    void reloadTheme(int theme) override;
    void newsize(QRect r) override;
    void PlayFileClicked() override;
    void RecordFileClicked() override;
    void StartStopMic(bool on) override;
    void StartStopMicConnect(bool on) override;
    void StartStopRecording(bool on) override;
    void AutoConnectOnStart() override;
    bool on_MicAndCue(bool on) override;
    void NewPlayName(QString filename) override;
    void setZuzePage(int ix) override;
    void setZuzePage() { setZuzePage(-1); }
    void DrawLED(int err) override;
    void NewProfile(StationProfile* profile, int presence) override;
    void StartEditPlay(long long ms) override;
    void StartPlay(long long ms) override;
    void StopPlay() override;
    void redrawPlay() override;
    void redrawRecord() override;
    void redrawConnectionTime() override;
    void RecordFileIncremented(int i) override;
    void UpdateCall(QString callername, int state) override;
    void setPresenceZuzeWindow(int) override {}
    void UpdateStatusLabel(QStringList text) override;
    void showTime() override;
    void NewOptions() override {}
    void presetChanged() {}
    void StartLevelMeter(bool on);
    void RequestAccess();
    void setPushToTalk(bool show, bool talk);
    void unTalkDelayed();

    void on_MicButton_toggled(bool checked);
    void on_ConnectButton_toggled(bool checked);
    void on_PlayButton_toggled(bool checked);
    void on_RecordButton_toggled(bool checked);
    void on_HeadPhoneButton_toggled(bool checked);
    void on_HeadPhoneLevel_valueChanged(int value);
    void on_MicLevel_valueChanged(int value);
    void on_Station_clicked();
    void on_Settings_clicked();
    void on_PushToTalk_pressed();
    void on_PushToTalk_released() {}
    void on_DirButton_toggled(bool checked);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private slots:
    void splitterMoved(int pos, int index);

private:
    // The busy look of a button before a controller call, painted at once.
    void showBusy(QToolButton* button, const QString& style);
    QString micButtonImage() const;
    bool oneWayStation() const;
    void saveFaders();
    void setHeadPhoneMute(bool mute);
    // What the station button shows between calls: where a station waiting
    // without an account takes calls, else the station's name.
    QString restingText() const { return m_waitingText.isEmpty() ? m_stationName : m_waitingText; }

    std::unique_ptr<ZuzeWindowForm> ui;
    int m_pushToTalkMode = TALKBACK_OFF;
    bool m_autoRecording = false;  // the running recording was started with the connection
    bool m_micPressedConnect = false;  // the connection was made by the microphone button
    QString m_waitingText;  // "Waiting for calls on ..." while the station so waits
    QTimer m_themeTimer;
    ConsoleThemeState m_themeState;
};
