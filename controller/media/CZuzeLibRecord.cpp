// Recording control: preparing the next recorders and their names, start
// and stop, the free-space checks and the record thread's tick.
#include <QDir>
#include <QMutexLocker>
#include <QStorageInfo>

#include "CZuzeLib.h"
#include "MediaCodes.h"
#include "RecordOptions.h"
#include "ThemedText.h"
#include "livelib.h"

namespace {
const QString kDefaultTemplate = QStringLiteral("%b_%n");
const QString kSeparateOut = QStringLiteral(".out");
const QString kSeparateIn = QStringLiteral(".in");
constexpr int kOptionOn = 1;

QString counterText(int counter) {
    return counter > 99 ? QString::number(counter) : QString::asprintf("%03d", counter);
}
}  // namespace

void CZuzeLib::drainAudioThreads() {
    if (m_busy.isBusy()) return;  // nobody is inside
    m_busy.close();
    m_busy.open();
}

QString CZuzeLib::recordDisplayStation() const {
    return QString::fromUtf8(m_station.name);
}

bool CZuzeLib::SetRecordFile(QString folder, QString baseName, int counter, QString recordTemplate) {
    if (m_recording.load()) return false;
    m_recordFrames = 0;
    m_recordMinutes = 0;
    m_recordSeconds = 0;
    if (recordTemplate.isEmpty()) {
        recordTemplate = kDefaultTemplate;
        counter = -1;
    }
    QString name = baseName;
    if (recordTemplate.contains("%d")) {
        name = recordDisplayStation();
        counter = -1;
    }
    const bool separate = m_recordMode == RECORD_MODE_SEPARATE_FILES;
    auto out = std::make_unique<recordfile>(folder, name, counter, separate ? recordTemplate + kSeparateOut : recordTemplate);
    if (out->folderError()) {
        emit DefaultRecordingFolderError(folder);
        return true;
    }
    m_recordFolder = folder;
    m_recordBaseName = baseName;
    m_recordTemplate = recordTemplate;
    m_recordCounter = out->counter();
    m_inRecorder.reset();
    m_outRecorder = std::move(out);
    if (separate) {
        auto in = std::make_unique<recordfile>(folder, name, m_recordCounter, recordTemplate + kSeparateIn);
        if (!in->folderError()) m_inRecorder = std::move(in);
    }
    m_recordFrames = 0;
    m_recordMinutes = 0;
    m_recordSeconds = 0;
    return false;
}

int CZuzeLib::Record(bool on) {
    if (on) {
        if (!m_outRecorder || m_recording.load()) return MEDIA_NOT_DONE;
        if (!m_engine) Startlivelib(ENGINE_START);
        const RecordOptions options = LoadRecordOptions();
        int channels = options.channels;
        if (m_recordMode == RECORD_MODE_SEPARATE_CHANNELS)
            channels = 2;
        else if (m_recordMode == RECORD_MODE_INPUT_DIRECT)
            channels = m_init.inputDeviceChannels;
        else if (channels == 0)
            channels = m_init.channels;
        const int bits = options.bits;
        // Every start checks the space again, so an earlier refusal never
        // turns into a silent failure.
        m_recordRefused = 0;
        getRecordRemainTime(m_recordFolder, channels, bits, true);
        if (m_recordRefused.load() != 0) return MEDIA_NOT_DONE;

        const int rate = m_init.inputRate > 0 ? m_init.inputRate : 48000;
        bool started = m_outRecorder->StartFile(channels, rate, bits);
        if (started && m_inRecorder && !m_inRecorder->StartFile(channels, rate, bits)) {
            m_outRecorder->StopFile();
            started = false;
        }
        if (!started) {
            emit DefaultRecordingFolderError(m_recordFolder);
            return MEDIA_NOT_DONE;
        }
        m_recordFrames = 0;
        m_recordMinutes = 0;
        m_recordSeconds = 0;
        m_recordTick = 0;
        m_writeFailureReported = false;
        m_recording = true;
        if (m_engine) m_engine->setOption(OPTION_LP_FLAG, kOptionOn);
        emit StartStopTimer(TIMER_RECORD_START, TIMER_RECORD_MS);
        emit UpdateCall(ExpandRecordName(), CALLCODE_RECORDING);
        return MEDIA_DONE;
    }

    if (!m_recording.load()) return MEDIA_DONE;
    if (m_engine) m_engine->setOption(OPTION_LP_FLAG, 0);
    m_recording = false;
    drainAudioThreads();
    m_recordRefused = 0;
    setAVlivelibOff();
    emit StartStopTimer(TIMER_RECORD_STOP, 0);
    emit UpdateCall(ExpandRecordName(), CALLCODE_RECORD_STOPPED);
    bool outKept = false;
    bool inKept = false;
    {
        // A tick that already runs finishes first; later ones see no recording.
        QMutexLocker lock(&m_recordDiskLock);
        if (m_inRecorder) inKept = m_inRecorder->StopFile() != 0;
        outKept = m_outRecorder && m_outRecorder->StopFile() != 0;
    }
    // A take is kept when either side holds audio (a receive-only
    // connection fills only the ".in" file): the next take gets new names.
    if (outKept || inKept) {
        if (!m_playing.load() && m_autoLoadRecording)
            SetPlayFile((outKept ? m_outRecorder : m_inRecorder)->FullFileName());
        ++m_recordCounter;
        SetRecordFile(m_recordFolder, m_recordBaseName, m_recordCounter, m_recordTemplate);
    } else {
        m_recordFrames = 0;
        m_recordMinutes = 0;
        m_recordSeconds = 0;
    }
    emit RecordFileIncremented(m_recordCounter);
    return MEDIA_DONE;
}

QString CZuzeLib::getRecordRemainTime(QString folder, int channels, int bits, bool starting) {
    if (folder.isEmpty()) folder = m_recordFolder;
    QStorageInfo storage(folder);
    const qint64 freeBytes = storage.isValid() ? storage.bytesAvailable() : -1;
    if (freeBytes < 0) {
        m_recordRefused = 0;
        return tr("no size info");
    }
    const RecordOptions options = LoadRecordOptions();
    QString label;
    if (channels == -1) {
        label = tr("Free");
        channels = options.returnMode == RECORD_MODE_INPUT_DIRECT ? m_init.inputDeviceChannels : options.channels;
        if (channels == 0) channels = m_init.channels;
    } else {
        label = tr("Remaining");
        if (channels == 0) channels = m_init.channels;
        if (channels == -2) channels = m_init.inputDeviceChannels;
    }
    if (bits == -1) bits = options.bits;
    const int rate = m_init.inputRate > 0 ? m_init.inputRate : 48000;
    qint64 seconds = freeBytes;
    if (channels > 1) seconds /= channels;
    seconds /= qMax(1, bits / 8);
    seconds /= rate;
    const qint64 hours = seconds / 3600;
    const QString text =
        QString("<html><head/><body><p><span style=\" color:%4;\">%1: %2h:%3m</span></p></body></html>")
            .arg(label)
            .arg(hours)
            .arg(seconds / 60 - hours * 60)
            .arg(QLatin1String(StatusColour(seconds >= RECORD_MIN_START_SECONDS)));
    if (m_recordRefused.load() == -1) m_recordRefused = 0;
    if (starting && seconds < RECORD_MIN_START_SECONDS) {
        m_autoRecord = false;
        m_recordRefused = 1;
        emit UpdateCall(
            tr("The remaining recording capacity is 30 minutes or less. Recording is not possible."),
            CALLCODE_RECORD_MESSAGE);
    }
    if (!starting && seconds <= RECORD_WARN_SECONDS) {
        m_recordRefused = 1;
        if (m_engine) m_engine->StartDTMFTone(RECORD_WARN_DTMF_KEY, RECORD_WARN_DTMF_MS);
        emit UpdateCall(QString(), CALLCODE_RECORD_LOW_SPACE);
    }
    return text;
}

void CZuzeLib::myrecordTimer() {
    QMutexLocker lock(&m_recordDiskLock);
    if (!m_recording.load()) return;
    bool ok = true;
    if (recordfile* out = m_outRecorder.get()) ok = out->writeBuff() && ok;
    if (recordfile* in = m_inRecorder.get()) ok = in->writeBuff() && ok;
    if (!ok && m_recording.load() && !m_writeFailureReported) {
        // A full or failing disk: what was written stays readable; the
        // recording stops on the GUI thread.
        m_writeFailureReported = true;
        emit UpdateCall(tr("Recording stopped: can not write to\n%1").arg(QDir::toNativeSeparators(m_recordFolder)),
                        CALLCODE_RECORD_MESSAGE);
        QMetaObject::invokeMethod(this, [this] { Record(false); }, Qt::QueuedConnection);
        return;
    }
    if (m_recordTick++ >= RECORD_SPACE_CHECK_TICKS) {
        getRecordRemainTime(QString(), -1, -1, false);
        m_recordTick = 0;
    }
}

QString CZuzeLib::ExpandRecordName() {
    // Blanks for the separators of the template and of the names; the
    // markers are put in afterwards so that their points stay.
    const QString kTime = QStringLiteral("\x01");
    QString t = m_recordTemplate.isEmpty() ? kDefaultTemplate : m_recordTemplate;
    t.replace("%t", kTime).replace("%s", kTime);
    t.replace("%n", "(%n)").replace("%n", counterText(m_recordCounter));
    t.replace("%b", m_recordBaseName).replace("%i", m_recordBaseName).replace("%d", recordDisplayStation());
    t.replace('_', ' ').replace('.', ' ');
    t.replace(kTime, QStringLiteral("(..)"));
    SanitizeFileName(t);
    return t;
}

void CZuzeLib::updateRecordFile(QString identity) {
    if (m_recordBaseName.isEmpty() || (!m_recordTemplate.contains("%i") && !m_recordTemplate.contains("%n"))) return;
    int counter = m_recordCounter;
    if (m_recordTemplate.contains("%n") && !m_recordTemplate.contains("%s")) counter = -1;
    QString base = m_recordBaseName;
    if (!identity.isEmpty() && m_recordTemplate.contains("%i")) {
        base = identity.section('@', 0, 0);
        base.remove(":0000").replace('.', '-');
    }
    SetRecordFile(m_recordFolder, base, counter, m_recordTemplate);
    emit RecordFileIncremented(m_recordCounter);
}

void CZuzeLib::recordInput(const RecordBlock* block) {
    recordfile* out = m_outRecorder.get();
    if (!block || !out || !m_recording.load(std::memory_order_relaxed) || !m_callButton.load(std::memory_order_relaxed))
        return;
    const long long frames = m_recordFrames.fetch_add(block->frames, std::memory_order_relaxed) + block->frames;
    const int rate = out->sampleRate() > 0 ? out->sampleRate() : 48000;
    const long long seconds = frames / rate;
    const int s = int(seconds % 60);
    m_recordMinutes.store(int(seconds / 60), std::memory_order_relaxed);
    if (m_recordSeconds.exchange(s, std::memory_order_relaxed) != s) emit redrawRecord();
    out->newdata(block->data, block->frames, block->channels);
}

void CZuzeLib::recordOutput(const int32_t* block, int frames, int channels) {
    recordfile* in = m_inRecorder.get();
    if (!in || !m_recording.load(std::memory_order_relaxed)) return;
    if (!m_callButton.load(std::memory_order_relaxed) && !m_receiveAlways.load(std::memory_order_relaxed)) return;
    in->newdata(block, frames, channels);
}
