// File playback into the zuze audio: the play file and its entries, start,
// pause, progress, the end of a file and the playlist position.
#include <QFileInfo>

#include "CZuzeLib.h"
#include "MediaCodes.h"
#include "filepublish.h"
#include "livelib.h"
#include "playlist.h"

namespace {
const QString kNoFile = QStringLiteral("nonexistentfile.wav");
const QString kNoFileReset = QStringLiteral("nonextistentfile.wav");
constexpr int kShownLeadMs = 20;

bool endsWith(const QString& name, const char* suffix) { return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive); }
}  // namespace

void CZuzeLib::freePlayEntries() {
    if (m_playing.load()) {
        m_playing = false;
        drainAudioThreads();
    }
    for (int i = 0; i < m_playSetup.fileCount; ++i) ReleaseFileToPublish(&m_playEntries[size_t(i)]);
    m_playEntries.reset();
    m_playSetup.files = nullptr;
    m_playSetup.fileCount = 0;
    m_playSetup.totalSamples = 0;
}

long long CZuzeLib::playEntryLength(int index) const {
    if (index < 0 || index >= m_playSetup.fileCount || !m_playEntries) return 0;
    const FileToPublish& e = m_playEntries[size_t(index)];
    if (e.partCount > 0 && e.parts) return e.parts[0].end - e.parts[0].start;
    return e.totalFrames;
}

void CZuzeLib::setPlayTime(long long remaining, int rate) {
    const long long s = rate > 0 ? remaining / rate + 1 : 0;
    m_playMinutes = int(s / 60);
    m_playSeconds = int(s % 60);
}

int CZuzeLib::SetPlayFile(QString name) {
    m_playSetup.status = 0;
    std::unique_ptr<playlist> list;
    int n = 0;
    if (!name.isEmpty()) {
        m_playIndex = 0;
        if (!QFileInfo::exists(name)) return MEDIA_NOT_DONE;
        // A compressed file is converted first: the current entries stay.
        if (endsWith(name, ".mp3") || endsWith(name, ".mp2") || endsWith(name, ".mus")) return PLAYFILE_CONVERT_FIRST;
        freePlayEntries();
        if (endsWith(name, ".lpl")) {
            list = std::make_unique<playlist>();
            n = list->LoadFile(name, false);
        } else if (endsWith(name, ".wav") || endsWith(name, ".bwf")) {
            n = 1;
        }
    } else if (endsWith(m_playFile, ".lpl")) {
        list = std::make_unique<playlist>();
        n = list->LoadFile(m_playFile, false);
        if (n > 0) freePlayEntries();
    }
    if (n > 0) {
        if (!name.isEmpty()) m_playFile = name;
        m_playEntries.reset(new FileToPublish[size_t(n)]());
        m_playSetup.files = m_playEntries.get();
        m_playSetup.fileCount = n;
        SetPublishPath(m_playEntries[0], m_playFile);
        m_playSetup.kind = PUBLISH_KIND_PARSE_ONLY;
        m_playSetup.startMs = -1;
        m_playSetup.fileIndex = name.isEmpty() ? -1 : 0;
    }
    if (m_playFile.isEmpty() || !QFileInfo::exists(m_playFile)) {
        ResetPlayList();
        return MEDIA_NOT_DONE;
    }
    if (m_playSetup.fileCount > 0) {
        if (list && list->count() == m_playSetup.fileCount) {
            for (int i = 0; i < m_playSetup.fileCount; ++i) {
                FileToPublish& to = m_playEntries[size_t(i)];
                const FileToPublish& from = list->entries()[i];
                ReleaseFileToPublish(&to);
                CopyFileToPublishSource(&to, from);
            }
        } else if (!list) {
            ReleaseFileToPublish(&m_playEntries[0]);
        }
        m_playSetup.kind = PUBLISH_KIND_PARSE_ONLY;
        m_playSetup.startMs = -1;
        m_playSetup.fileIndex = -1;
        { filepublish analyse(&m_playSetup); }
    }
    if (m_playSetup.totalSamples == 0 || m_playSetup.status != 0) {
        const int status = m_playSetup.status != 0 ? m_playSetup.status : MEDIA_NOT_DONE;
        emit NewPlayFileEditor(kNoFile, 0);
        m_playFile.clear();
        freePlayEntries();
        return status;
    }
    const int index = m_playIndex.load();
    m_playRemaining = m_playSetup.fileCount > 1 ? playEntryLength(index) : m_playSetup.totalSamples;
    setPlayTime(m_playRemaining, m_playEntries[size_t(index)].sampleRate);
    if (!name.isEmpty()) emit NewPlayFileEditor(m_playFile, index);
    return MEDIA_DONE;
}

int CZuzeLib::Play(int startMs, bool noAdvance) {
    if (m_playSetup.fileCount <= 0 || !m_playEntries) return MEDIA_NOT_DONE;
    const int index = m_playIndex.load();
    if (startMs == PLAY_STOP_REQUEST) {
        m_playing = false;
        if (!m_engine) return MEDIA_NOT_DONE;
        emit StartStopTimer(TIMER_PLAY_STOP, 0);
        m_engine->PlayRun(false);
        m_playRemaining = m_playSetup.fileCount > 1 ? playEntryLength(index) : m_playSetup.totalSamples;
        setPlayTime(m_playRemaining, m_playEntries[size_t(index)].sampleRate);
        emit redrawPlay();
        setAVlivelibOff();
        emit UpdateCall(PlayName(), CALLCODE_PLAY_STOPPED);
        return MEDIA_DONE;
    }
    if (!QFileInfo::exists(m_playFile)) {
        ResetPlayList();
        emit NewPlayName(kNoFile);
        return MEDIA_NOT_DONE;
    }
    if (m_playing.load()) emit StartStopTimer(TIMER_PLAY_STOP, 0);
    m_playEnded = false;
    m_playNoAdvance = noAdvance;
    if (!m_engine) Startlivelib(ENGINE_START);
    if (!m_engine) return MEDIA_NOT_DONE;
    const FileToPublish& entry = m_playEntries[size_t(index)];
    initplay request{};
    request.channels = m_init.channels;
    request.fileRate = entry.sampleRate;
    request.fileCount = m_playSetup.fileCount;
    request.files = m_playEntries.get();
    request.fileIndex = index;
    request.startMs = startMs;
    const initplay* status = nullptr;
    {
        // A new playback replaces the queue and the render job that the
        // ticker fills: the ticker waits until they are in place.
        QMutexLocker lock(&m_playCheckLock);
        m_engine->PlayInit(request);
        status = m_engine->PlayStatus();
    }
    if (!status) {
        freePlayEntries();
        emit redrawPlay();
        return MEDIA_NOT_DONE;
    }
    long long remaining = status->length;
    if (remaining <= 0) remaining = m_playSetup.fileCount > 1 ? playEntryLength(index) : m_playSetup.totalSamples;
    m_playRemaining = remaining;
    setPlayTime(remaining, entry.sampleRate);
    emit redrawPlay();
    const long long start = startMs < 0 ? (entry.partCount > 0 && entry.parts ? entry.parts[0].start : 0)
                                        : 1LL * startMs * entry.sampleRate / 1000;
    m_playPosition = start;
    m_playStart = start;
    QString error;
    if (!setAVOn(error, 0, startMs >= 0 ? 1 : 0)) return MEDIA_NOT_DONE;
    m_playing = true;
    emit StartStopTimer(TIMER_PLAY_START, TIMER_PLAY_MS);
    if (m_engine) m_engine->PlayRun(true);
    emit UpdateCall(PlayName(), CALLCODE_PLAYING);
    return MEDIA_DONE;
}

void CZuzeLib::advancePlayback(int frames) {
    const FileToPublish* entries = m_playEntries.get();
    const int count = m_playSetup.fileCount;
    const int index = m_playIndex.load(std::memory_order_relaxed);
    if (!entries || count <= 0 || index < 0 || index >= count) return;
    const int r = entries[index].sampleRate;
    if (r <= 0) return;
    const int deviceRate = m_init.outputRate > 0 ? m_init.outputRate : 48000;
    const long long n = 1LL * frames * r / deviceRate;
    long long position = m_playPosition.load(std::memory_order_relaxed);
    long long remaining = m_playRemaining.load(std::memory_order_relaxed);
    const long long old = position;
    position += n;
    if (remaining > 0) {
        const long long left = remaining - n;
        if (left < 0) {
            position = old + remaining;
            remaining = 0;
        } else {
            remaining = left;
        }
    }
    m_playPosition.store(position, std::memory_order_relaxed);
    m_playRemaining.store(remaining, std::memory_order_relaxed);
    const long long s = remaining / r + 1;
    m_playMinutes.store(int(s / 60), std::memory_order_relaxed);
    if (m_playSeconds.exchange(int(s % 60), std::memory_order_relaxed) != int(s % 60)) emit redrawPlay();
    const long long ms = position * 1000 / r;
    if (position > m_playStart + 1LL * r * kShownLeadMs / 1000 && ms > kShownLeadMs)
        emit newPlayingSample(int(ms - kShownLeadMs));
}

bool CZuzeLib::myplayTimer() {
    // Only a playback that runs is checked: a new engine has no player yet,
    // whose check would report the end of a playback about to start, and
    // an engine being rebuilt or deleted is not touched.
    QMutexLocker lock(&m_playCheckLock);
    EngineGate::Pass pass(m_busy);
    livelib* engine = m_engine;
    if (!pass.open() || !engine || !m_playing.load()) {
        m_playEnded = false;
        return true;
    }
    if (engine->PlayCheck(false) == PLAY_CHECK_ENDED) {
        m_playEnded = true;
        return false;
    }
    m_playEnded = false;
    return true;
}

void CZuzeLib::myplayFileEnd() {
    if (!m_engine || !m_playEnded.load()) return;
    m_engine->PlayRun(false);
    emit StopPlay();
    const int count = m_playSetup.fileCount;
    if (count > 1 && !m_playNoAdvance) {
        const int next = (m_playIndex.load() + 1) % count;
        m_playIndex = next;
        m_playRemaining = playEntryLength(next);
        setPlayTime(m_playRemaining, m_playEntries[size_t(next)].sampleRate);
        emit PlayListFileNrUpdated(next);
    }
    m_playEnded = false;
}

void CZuzeLib::NewPlaylistStart(int index) {
    const int count = m_playSetup.fileCount;
    if (index >= 0 && index < count) {
        m_playIndex = index;
        m_playRemaining = count < 2 ? m_playSetup.totalSamples : playEntryLength(index);
        setPlayTime(m_playRemaining, m_playEntries[size_t(index)].sampleRate);
    } else {
        m_playMinutes = 0;
        m_playSeconds = 0;
    }
    emit PlayListFileNrUpdated(m_playIndex.load());
}

QString CZuzeLib::PlayName() {
    QString name = QFileInfo(m_playFile).completeBaseName();
    const int index = m_playIndex.load();
    if (m_playSetup.fileCount > 1 && m_playEntries && index < m_playSetup.fileCount)
        name += "/" + PublishDisplayName(m_playEntries[size_t(index)]);
    return name;
}

void CZuzeLib::ResetPlayList() {
    emit NewPlayFileEditor(kNoFileReset, 0);
    m_playFile.clear();
    freePlayEntries();
}

void CZuzeLib::SetPlayLevel(double dB, PLAYFILE_HPMODE mode) {
    m_playLevel = dB;
    m_playRouting = mode;
    if (m_engine) m_engine->SetPlayLevel(dB, dB, mode);
}

void CZuzeLib::PlayShow(qlonglong) {}
