// The base of the zuze console, the page from which the user connects to a
// station, transmits, plays files into the stream and records. It holds
// what every console needs independent of its form: the activity flags, the
// current station's texts, the record folder and record-name template, the
// options the main window pushes in, the two ticker threads of the
// controller, the 100 ms poll while a connection is up, the microphone
// popup, and the shared operations (button images, button texts, value
// labels, fader laws, the button guard, new record and play files).
// Threads: GUI thread; only the play ticker's pass runs on its own thread
// (inside ConsoleTickers). Lifetime: created once by the main window with the
// controller published in ControlZuzeLib, which must outlive the console.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class CZuzeLib;
class ConsoleTickers;
class ControllerMonitorControls;
class FaderValueLabels;
class MicPopup;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;
struct StationProfile;

class ZuzeBase : public QWidget {
    Q_OBJECT
public:
    // Bits of m_zuzeState.
    enum : int {
        ZuzePlaying = 1,
        ZuzeRecording = 2,
        ZuzeConnected = 4,
        ZuzeMicOn = 8,
    };
    enum : int {
        POLL_MS = 100,
        CLOCK_MS = 200,
        ANTENNA_STYLES = 7,
    };

    explicit ZuzeBase(QWidget* parent = nullptr);
    ~ZuzeBase() override;

    int zuzeState() const { return m_zuzeState; }
    const QString& stationName() const { return m_stationName; }
    MicPopup* micPopup() const { return m_micPopup.get(); }

    // Options pushed in by the main window.
    void setButtonGuard(bool on) { m_buttonGuard = on; }
    void setMicMuteNotCue(bool on) { m_micMuteNotCue = on; }
    void SetDefaultRecordingFolder(QString folder);
    const QString& recordFolder() const { return m_recordFolder; }

    bool testButtonGuard(unsigned button);
    void updateButton(QToolButton* button, const QString& image, bool alt);
    void setButtonText(QPushButton* button, const QString& text);
    void setValueLabel(QSlider* slider, QLabel* label, double value);
    void showValueLabel(QLabel* label);
    double MicValuetodB(int value) const;
    int MicdBtoValue(double dB) const;

    virtual void retranslate();
    virtual void setMicSliderLock(bool lock) = 0;
    virtual void setMicFaderType() = 0;
    virtual void setShowClock(bool show) = 0;
    virtual void setDifferentiateWithoutColor(bool on) = 0;
    virtual bool askClose() { return true; }
    virtual void checkLandscapeView(QSize) {}
    virtual void NewOptions() {}
    virtual void CheckDisplayIndicators() = 0;
    virtual void UpdatePlayFileName(const QString& name) = 0;
    virtual void UpdateRecFileName(const QString& name) = 0;
    virtual void UpdateStationName(const QString& name) = 0;
    virtual void updateCueButton() = 0;
    virtual void AutoSizeFont(QPushButton* button);
    virtual void startShowClock(bool on);

signals:
    void StopEditPlay();
    void DisableEditWindow();
    void SwitchToABout();
    void SwitchZuzeWindow();
    void ChooseStations();
    void AudioEditor();
    void ShowWZTUpload();
    void ShowFTPUpload();
    void ShowSTORYUpload();
    void SettingsClicked(QRect rect);
    void UpdateUploadFile(QString file);
    void UpdateLastUsed();
    void ActivateMainWindow();
    void EnableMenu(bool enable);
    void ChooseName(const QObject* receiver, const char* member, QString title, QString label, QString comment,
                    QString Name, QString format);
    // The PIN check of a locked station, answered over a direct connection;
    // with nothing connected the answer is false (the station stays locked).
    bool CheckStationPinCode(QString name, QString seed, QString streamIcon);

public slots:
    virtual void reloadTheme(int) {}
    virtual void newsize(QRect r) = 0;
    virtual void PlayFileClicked() = 0;
    virtual void RecordFileClicked() = 0;
    virtual void StartStopMic(bool on) = 0;
    virtual void StartStopMicConnect(bool on) = 0;
    virtual void StartStopRecording(bool on) = 0;
    virtual void AutoConnectOnStart() = 0;
    virtual bool on_MicAndCue(bool on) = 0;
    virtual void NewPlayName(QString filename);
    virtual void OnAudioError(int inorout);
    virtual void setZuzePage(int) {}
    virtual void CueButtonToggled(bool checked);
    virtual void DrawLED(int err) = 0;
    virtual void NewProfile(StationProfile* profile, int presence);
    virtual void StartEditPlay(long long ms) = 0;
    virtual void StartPlay(long long ms) = 0;
    virtual void StopPlay() = 0;
    virtual void redrawPlay() = 0;
    virtual void redrawRecord() = 0;
    virtual void redrawConnectionTime() = 0;
    virtual void RecordFileIncremented(int i);
    virtual void clibTimer();
    virtual void UpdateCall(QString callername, int state) = 0;
    virtual void NewRecordName(QString name, QString format);
    virtual void PlayListFileNrUpdated(int);
    virtual void setPresenceZuzeWindow(int) = 0;
    virtual void UpdateStatusLabel(QStringList text) = 0;
    virtual void showTime() = 0;

    void StartStopLibTimer(int n);
    void updateWithJSON(QJsonObject obj);
    void on_Mute(bool mute);
    void on_Cue(bool cue);
    void CueButtonLongpressed();
    void on_micContextMenu(const QPoint& pos);
    void on_About_clicked();
    void applicationStateChanged(Qt::ApplicationState) {}
    void UpdatePlayRecFile() {}

protected:
    void resizeEvent(QResizeEvent* e) override;
    // The engine's input gain from the controller's gain and mute.
    void applyInputGain();
    // The engine's headphone level from the controller's level and mute.
    void applyHeadPhoneLevel();
    // Shows a modal critical or warning box prepared like every box.
    static void showBox(const QString& title, const QString& text, bool warning);
    // The record name kept in the settings, "Recording" when none is.
    static QString storedRecordName();

    CZuzeLib* m_lib;  // the controller, not owned
    int m_zuzeState = 0;
    QString m_stationName;
    QString m_stationSeed;
    QString m_stationIcon;
    QString m_recordFolder;
    QString m_recordFormat;
    bool m_buttonGuard = false;
    bool m_compMode3 = false;
    bool m_micMuteNotCue = false;
    int m_faderType = 0;
    QWidget* m_parentWidget;
    bool m_showClock = false;
    bool m_differentiateWithoutColor = false;
    float m_scale = 1.0f;
    float m_sliderScale = 1.0f;
    QString m_displayColor, m_textColor, m_meterUnlitColor;

    QString m_antennaStyle[ANTENNA_STYLES];
    QString m_buttonOffStyle, m_altButtonOffStyle;
    QString m_buttonOnStyle, m_altButtonOnStyle;
    QString m_buttonTryingStyle, m_altButtonTryingStyle;
    QString m_headPhoneStyle, m_cueStyle, m_cueMutedStyle, m_muteCueOnStyle, m_muteCueOffStyle;

    QTimer* m_libTimer = nullptr;  // child of the console

private:
    void Init();
    // Sets up the controller's recorder in the first recording folder with
    // the stored record name and template.
    void prepareFirstRecording();

    std::unique_ptr<ControllerMonitorControls> m_monitorControls;
    std::unique_ptr<MicPopup> m_micPopup;
    ConsoleTickers* m_tickers = nullptr;        // child of the console
    FaderValueLabels* m_valueLabels = nullptr;  // child of the console
    QPointer<QTimer> m_clockTimer;              // child of the console while the clock runs
};
