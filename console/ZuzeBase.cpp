#include "ZuzeBase.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "ButtonGuard.h"
#include "ButtonText.h"
#include "CZuzeLib.h"
#include "CenterBox.h"
#include "ConsoleSettings.h"
#include "ConsoleTickers.h"
#include "ControllerLinks.h"
#include "FaderValueLabels.h"
#include "MicFaderLaw.h"
#include "MicPopup.h"
#include "PlayFileMessage.h"
#include "StationProfile.h"
#include "inisettings.h"
#include "livelib.h"

namespace {

// The gain that silences a muted input or muted headphones.
constexpr double kMutedDb = -100.0;
constexpr char kDefaultRecordFormat[] = "%b_%n";
constexpr char kDefaultRecordName[] = "Recording";
constexpr char kAntennaOffStyle[] = "QPushButton{image: url(:/DisplayAntenna-Off);}";

// A station text field up to its first NUL.
QString stationText(const char* field) { return QString::fromUtf8(field, int(qstrnlen(field, STATION_TEXT))); }

void storeSetting(const char* key, const QVariant& value) {
    if (inisettings) inisettings->setValue(QLatin1String(key), value);
}

}  // namespace

ZuzeBase::ZuzeBase(QWidget* parent)
    : QWidget(parent),
      m_lib(ControlZuzeLib),
      m_parentWidget(parent),
      m_monitorControls(std::make_unique<ControllerMonitorControls>(ControlZuzeLib)) {
    Q_ASSERT(m_lib);
    m_micPopup = std::make_unique<MicPopup>(m_monitorControls.get(), m_parentWidget);
    // The main window builds the console without a parent: the popup then
    // opens in the window that holds the console.
    m_micPopup->setAnchor(this);
    connect(m_micPopup.get(), &MicPopup::zuze_mute, this, &ZuzeBase::on_Mute);
    connect(m_micPopup.get(), &MicPopup::zuze_cue, this, &ZuzeBase::on_Cue);
    m_antennaStyle[0] = QLatin1String(kAntennaOffStyle);
    m_valueLabels = new FaderValueLabels(this);
    Init();
}

void ZuzeBase::Init() {
    m_zuzeState = 0;
    m_recordFolder.clear();
    m_recordFormat = QLatin1String(kDefaultRecordFormat);
    m_tickers = new ConsoleTickers(m_lib, this);
    connect(m_lib, &CZuzeLib::DrawLED, this, &ZuzeBase::DrawLED, Qt::QueuedConnection);
    connect(m_lib, &CZuzeLib::UpdateStatusLabel, this, &ZuzeBase::UpdateStatusLabel, Qt::QueuedConnection);
    m_libTimer = new QTimer(this);
    m_libTimer->setTimerType(Qt::PreciseTimer);
    connect(m_libTimer, &QTimer::timeout, this, &ZuzeBase::clibTimer);
}

ZuzeBase::~ZuzeBase() {
    const bool blocked = m_lib->blockSignals(true);
    m_lib->Mic(false);
    m_lib->Connect(false);
    // The tickers are asked to end and given time to finish a pass, so a
    // recording is never cut mid-write.
    delete m_tickers;
    m_tickers = nullptr;
    m_lib->blockSignals(blocked);
}

void ZuzeBase::retranslate() { m_micPopup->retranslate(); }

bool ZuzeBase::testButtonGuard(unsigned button) {
    return ::testButtonGuard(button, *m_lib, m_buttonGuard, m_compMode3);
}

void ZuzeBase::updateButton(QToolButton* button, const QString& image, bool alt) {
    if (button->isChecked()) {
        if (m_differentiateWithoutColor) button->setIcon(QIcon(image + QLatin1String("On")));
        button->setStyleSheet(alt ? m_altButtonOnStyle : m_buttonOnStyle);
    } else {
        button->setIcon(QIcon(image + (m_differentiateWithoutColor ? QLatin1String("Off") : QLatin1String("On"))));
        button->setStyleSheet(alt ? m_altButtonOffStyle : m_buttonOffStyle);
    }
}

void ZuzeBase::setButtonText(QPushButton* button, const QString& text) {
    if (text.isEmpty()) return;
    QString shown = text;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    button->setText(shown);
    AutoSizeFont(button);
}

void ZuzeBase::AutoSizeFont(QPushButton* button) { ::AutoSizeFont(button); }

void ZuzeBase::setValueLabel(QSlider* slider, QLabel* label, double value) {
    m_valueLabels->setValueLabel(slider, label, value);
}

void ZuzeBase::showValueLabel(QLabel* label) { m_valueLabels->showValueLabel(label); }

double ZuzeBase::MicValuetodB(int value) const { return ::MicValuetodB(m_faderType, value); }

int ZuzeBase::MicdBtoValue(double dB) const { return ::MicdBtoValue(m_faderType, dB); }

void ZuzeBase::startShowClock(bool on) {
    if (on) {
        if (!m_clockTimer) {
            m_clockTimer = new QTimer(this);
            connect(m_clockTimer, &QTimer::timeout, this, &ZuzeBase::showTime);
        }
        m_clockTimer->start(CLOCK_MS);
        showTime();
    } else if (m_clockTimer) {
        delete m_clockTimer.data();
    }
}

void ZuzeBase::StartStopLibTimer(int n) {
    if (n > 0) {
        m_lib->InitTimer(n);
        m_libTimer->start(n);
    } else {
        m_libTimer->stop();
    }
    redrawConnectionTime();
}

void ZuzeBase::clibTimer() {
    m_lib->ConnectionTimer();
    // A poll that ended the connection (a lost stream whose message box ran
    // inside it) stopped the timer: no time is left to show.
    if (m_libTimer->isActive()) redrawConnectionTime();
}

void ZuzeBase::NewProfile(StationProfile* profile, int) {
    if (!profile) return;
    m_compMode3 = profile->compMode == 3;
    m_stationName = stationText(profile->name);
    UpdateStationName(m_stationName);
    m_stationSeed = stationText(profile->secureSeed);
    m_stationIcon = stationText(profile->streamIcon);
    // A refusal is handled by the PIN check's owner; connecting asks again.
    if (!m_stationSeed.isEmpty()) emit CheckStationPinCode(m_stationName, m_stationSeed, m_stationIcon);
    // A record name made of the station's name follows the station chosen.
    const QString recordTemplate = m_lib->m_recordTemplate;
    if (recordTemplate.contains(QLatin1String("%d")) && m_lib->m_outRecorder && !m_lib->m_recording.load() &&
        !m_lib->SetRecordFile(m_lib->m_recordFolder, m_lib->m_recordBaseName, -1, recordTemplate)) {
        UpdateRecFileName(m_lib->ExpandRecordName());
        storeSetting(ConsoleSettings::kRecordNr, m_lib->m_recordCounter);
    }
}

QString ZuzeBase::storedRecordName() {
    const QString name = inisettings ? inisettings->value(QLatin1String(ConsoleSettings::kRecordName)).toString()
                                     : QString();
    return name.isEmpty() ? QString::fromLatin1(kDefaultRecordName) : name;
}

void ZuzeBase::prepareFirstRecording() {
    // A recorder set up meanwhile (by the settings' folder check) is
    // replaced: the first one takes the stored name and template.
    const QString format =
        inisettings ? inisettings->value(QLatin1String(ConsoleSettings::kRecordFormat)).toString() : QString();
    if (!format.isEmpty()) m_recordFormat = format;
    if (m_lib->SetRecordFile(m_recordFolder, storedRecordName(), -1, m_recordFormat)) return;
    UpdateRecFileName(m_lib->ExpandRecordName());
    storeSetting(ConsoleSettings::kRecordNr, m_lib->m_recordCounter);
    redrawRecord();
}

void ZuzeBase::SetDefaultRecordingFolder(QString folder) {
    if (folder == m_recordFolder) return;
    const bool hadFolder = !m_recordFolder.isEmpty();
    m_recordFolder = folder;
    if (!folder.isEmpty()) QDir().mkpath(folder);
    // The first folder (at start-up) gets a recorder at once, so the record
    // button records from the first press.
    if (!hadFolder) {
        if (!folder.isEmpty()) prepareFirstRecording();
        return;
    }
    if (m_lib->m_recordBaseName.isEmpty()) return;
    if (m_lib->SetRecordFile(folder, storedRecordName(), -1, m_recordFormat)) return;
    UpdateRecFileName(m_lib->ExpandRecordName());
    storeSetting(ConsoleSettings::kRecordNr, m_lib->m_recordCounter);
    NewPlayName(QString());
    emit UpdateUploadFile(QString());
    UpdatePlayFileName(tr("Play from... press me"));
    storeSetting(ConsoleSettings::kPlayFile, QString());
    m_lib->ResetPlayList();
    redrawPlay();
}

void ZuzeBase::NewRecordName(QString name, QString format) {
    if (name == m_lib->m_recordBaseName && m_lib->m_recordFolder == m_recordFolder && format == m_recordFormat) return;
    if (name.isEmpty()) return;
    if (m_lib->SetRecordFile(m_recordFolder, name, -1, format)) return;
    UpdateRecFileName(m_lib->ExpandRecordName());
    m_recordFormat = format;
    storeSetting(ConsoleSettings::kRecordFormat, format);
    storeSetting(ConsoleSettings::kRecordName, name);
    storeSetting(ConsoleSettings::kRecordNr, m_lib->m_recordCounter);
    NewPlayName(QString());
}

void ZuzeBase::updateWithJSON(QJsonObject obj) {
    const QString key = QStringLiteral("opt_rec_name");
    if (obj.contains(key)) NewRecordName(obj.value(key).toString(), m_recordFormat);
}

void ZuzeBase::NewPlayName(QString filename) {
    const int r = m_lib->SetPlayFile(filename);
    if (r == 0) {
        UpdatePlayFileName(m_lib->PlayName());
        storeSetting(ConsoleSettings::kPlayFile, m_lib->m_playFile);
        emit UpdateUploadFile(m_lib->m_playFile);
    } else {
        const PlayFileMessage message = PlayFileFailureMessage(filename, r);
        if (message.show) showBox(message.title, message.text, false);
        m_lib->ResetPlayList();
        UpdatePlayFileName(QStringLiteral("Play from... press me"));
        storeSetting(ConsoleSettings::kPlayFile, QString());
        emit UpdateUploadFile(QString());
    }
    emit ActivateMainWindow();
    redrawPlay();
    CheckDisplayIndicators();
}

void ZuzeBase::PlayListFileNrUpdated(int) {
    UpdatePlayFileName(m_lib->PlayName());
    storeSetting(ConsoleSettings::kPlayFile, m_lib->m_playFile);
    redrawPlay();
    emit UpdateUploadFile(m_lib->m_playFile);
}

void ZuzeBase::RecordFileIncremented(int i) {
    UpdateRecFileName(m_lib->ExpandRecordName());
    storeSetting(ConsoleSettings::kRecordNr, i);
    if (!m_lib->PlayName().isEmpty()) {
        UpdatePlayFileName(m_lib->PlayName());
        redrawPlay();
        storeSetting(ConsoleSettings::kPlayFile, m_lib->m_playFile);
    }
}

void ZuzeBase::OnAudioError(int inorout) {
    if (inorout == 1) {
        if (!m_lib->m_callButton) return;
        StartStopMic(false);
        showBox(tr("Audio Disconnected"), tr("The used audio input device is disconnected"), true);
    } else if (inorout == 0) {
        if (!(m_zuzeState & ZuzePlaying)) return;
        StopPlay();
        showBox(tr("Audio Disconnected"), tr("The used audio output device is disconnected"), true);
    }
}

void ZuzeBase::applyInputGain() {
    if (!m_lib->m_engine) return;
    const double g = m_lib->m_inputMuted ? kMutedDb : m_lib->m_micGain;
    m_lib->m_engine->SetInputGain(g, g);
}

void ZuzeBase::applyHeadPhoneLevel() {
    if (!m_lib->m_engine) return;
    const double h = m_lib->m_hpMute ? kMutedDb : m_lib->m_hpLevel;
    m_lib->m_engine->SetHPLevel(h, h);
}

void ZuzeBase::on_Mute(bool mute) {
    m_lib->m_inputMuted = mute;
    applyInputGain();
    updateCueButton();
}

void ZuzeBase::on_Cue(bool cue) {
    m_lib->setCueOn(cue);
    updateCueButton();
}

void ZuzeBase::CueButtonToggled(bool checked) {
    if (m_micMuteNotCue) {
        m_lib->m_inputMuted = checked;
        applyInputGain();
    } else {
        m_lib->setCueOn(checked);
    }
    updateCueButton();
}

void ZuzeBase::CueButtonLongpressed() {
    if (m_micPopup->isVisible()) return;
    m_micPopup->show();
    m_micPopup->raise();
}

void ZuzeBase::on_micContextMenu(const QPoint&) { CueButtonLongpressed(); }

void ZuzeBase::on_About_clicked() { emit SwitchToABout(); }

void ZuzeBase::resizeEvent(QResizeEvent* e) {
    newsize(QRect(0, 0, e->size().width(), e->size().height()));
    if (m_micPopup->isVisible()) m_micPopup->close();
    QWidget::resizeEvent(e);
}

void ZuzeBase::showBox(const QString& title, const QString& text, bool warning) {
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Critical, title, text);
    CenterBox(&box);
    box.exec();
}
