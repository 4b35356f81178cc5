#include "recordfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstring>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr int kBextChunkSize = 604;
constexpr int kFmtChunkSize = 16;
constexpr int kPcmFormat = 1;
constexpr int kLevelShift = 23;
constexpr int kLevelFormatUnsigned8 = 1;
constexpr int kLevelHeaderRest = 120;
constexpr int kLevelPeaksOffset = 128;
constexpr int kMaxLevelChunks = 8192;
const char kTestFileTemplate[] = "/vexa-write-test-XXXXXX";

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

QString counterText(int counter) {
    return counter > 99 ? QString::number(counter) : QString::asprintf("%03d", counter);
}
}  // namespace

void SanitizeFileName(QString& name) {
    name = name.simplified();
    static const QString removed = QStringLiteral("\\<>:\"/|?*%`'");
    QString out;
    out.reserve(name.size());
    for (QChar c : name)
        if (!removed.contains(c)) out.append(c);
    name = out;
}

void copy32to24(uint8_t* d, const int32_t* s, int bytes, int bits) {
    if (bits == 24) {
        for (int i = 0; i + 3 <= bytes; i += 3, ++s) {
            const uint32_t v = uint32_t(*s);
            d[i] = uint8_t(v >> 8);
            d[i + 1] = uint8_t(v >> 16);
            d[i + 2] = uint8_t(v >> 24);
        }
    } else if (bits == 16) {
        for (int i = 0; i + 2 <= bytes; i += 2, ++s) {
            const uint32_t v = uint32_t(*s);
            d[i] = uint8_t(v >> 16);
            d[i + 1] = uint8_t(v >> 24);
        }
    } else {
        std::memcpy(d, s, size_t(bytes));
    }
}

recordfile::recordfile(QString folder, QString name, int counter, QString recordTemplate) {
    for (auto& f : m_free) f.store(1);
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder)) {
        m_folderError = true;
        return;
    }
    if (counter < 0) counter = int(nextFreeCounterName(folder, name, recordTemplate));
    ConstructFilename(folder, name, counter, recordTemplate);

    if (QFileInfo::exists(m_fullName)) {
        // Keep the user's earlier recording: a copy under a backup name; when
        // that fails, record under the next free name instead.
        const int dot = m_fullName.lastIndexOf('.');
        QString backup = m_fullName;
        backup.insert(dot, "_Backup_" + QDateTime::currentDateTime().toString("yyMMdd_hhmmss"));
        if (QFileInfo::exists(backup) || !QFile::copy(m_fullName, backup)) {
            if (recordTemplate.contains("%n")) {
                int c = m_counter;
                do ConstructFilename(folder, name, ++c, recordTemplate);
                while (QFileInfo::exists(m_fullName));
            } else {
                const QString base = m_fullName.left(dot);
                for (int i = 2; QFileInfo::exists(m_fullName); ++i) m_fullName = QString("%1 %2.wav").arg(base).arg(i);
            }
        }
    }

    QTemporaryFile probe(dir.absolutePath() + kTestFileTemplate);
    if (!probe.open()) m_folderError = true;

    m_ring.reset(new uint8_t[size_t(RING_BUFFERS) * BUFFER_BYTES]);
    m_work.reset(new int32_t[WORK_SAMPLES]);
    m_levelChunks.reserve(kMaxLevelChunks);
    m_levelChunks.emplace_back(new uint8_t[LEVEL_CHUNK_BYTES]);
    m_levelTimeStamp = QDateTime::currentDateTime().toString("yyyy:MM:dd:hh:mm:ss:zzz");
}

recordfile::~recordfile() {
    if (isOpen()) close();
}

qint64 recordfile::nextFreeCounterName(const QString& folder, const QString& name, const QString& recordTemplate) {
    if (!recordTemplate.contains("%n")) return 1;
    ConstructFilename(folder, name, 0, recordTemplate);
    QString pattern = QFileInfo(m_fullName).fileName();
    pattern.replace("000", "*");
    QString templ = recordTemplate;
    templ.replace('.', '_');
    const QStringList templParts = templ.split('_');
    const int position = templParts.indexOf("%n");
    if (position < 0) return 1;
    long long highest = 0;
    const QStringList files = QDir(folder).entryList(QStringList{pattern}, QDir::Files, QDir::Name);
    for (QString f : files) {
        f.replace('.', '_');
        const QStringList parts = f.split('_');
        if (position >= parts.size()) continue;
        bool ok = false;
        const long long n = parts[position].toLongLong(&ok);
        if (ok && n > highest) highest = n;
    }
    return highest + 1;
}

void recordfile::ConstructFilename(QString folder, QString name, int counter, QString recordTemplate) {
    name.replace('_', ' ').replace('.', ' ');
    QString t = recordTemplate;
    t.replace("%b", name).replace("%i", name).replace("%d", name);
    t.replace("%n", counterText(counter));
    const QDateTime now = QDateTime::currentDateTime();
    t.replace("%s", counter < 1 ? QStringLiteral("000") : now.toString("yyMMdd-HHmmss"));
    t.replace("%t", counter < 1 ? QStringLiteral("000") : now.toString("yy-MM-dd HH-mm-ss"));
    SanitizeFileName(t);
    m_fullName = QString("%1/%2.wav").arg(folder, t);
    m_counter = counter;
}

bool recordfile::StartFile(int channels, int sampleRate, int bits) {
    m_channels = qBound(1, channels, int(MAX_CHANNELS));
    m_rate = sampleRate;
    m_bits = bits == 24 ? 24 : 16;
    m_fillIndex = 0;
    m_fillBytes = 0;
    for (auto& f : m_free) f.store(1);
    std::memset(m_maxima, 0, sizeof m_maxima);
    m_peakOfPeaks = 0;
    m_peakIndex = 0;
    m_levelBytes = 0;
    m_levelFrames = 0;
    m_dataOnDisk = 0;
    m_dataPatched = 0;
    m_sincePatch.start();
    m_writeFailed.store(false);
    m_dropped.store(0);
    m_open = false;
    setFileName(m_fullName);
    if (!open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return false;
    // Other programs see that the file is still being written.
    flock(handle(), LOCK_EX | LOCK_NB);
    m_open = true;
    writeHeader();
    if (m_writeFailed.load()) {
        close();
        remove();
        m_open = false;
        return false;
    }
    return true;
}

void recordfile::writeHeader() {
    uint8_t h[HEADER_BYTES] = {};
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "bext", 4);
    put32(h + 16, kBextChunkSize);
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray date = now.date().toString("yyyy-MM-dd").toLatin1();
    const QByteArray time = now.time().toString("hh:mm:ss").toLatin1();
    std::memcpy(h + 340, date.constData(), size_t(qMin(10, int(date.size()))));
    std::memcpy(h + 350, time.constData(), size_t(qMin(8, int(time.size()))));
    put64(h + 358, uint64_t(now.time().msecsSinceStartOfDay()) * uint64_t(m_rate) / 1000);
    std::memcpy(h + 624, "fmt ", 4);
    put32(h + 628, kFmtChunkSize);
    put16(h + 632, kPcmFormat);
    put16(h + 634, uint16_t(m_channels));
    put32(h + 636, uint32_t(m_rate));
    const int align = m_channels * (m_bits / 8);
    put32(h + 640, uint32_t(m_rate * align));
    put16(h + 644, uint16_t(align));
    put16(h + 646, uint16_t(m_bits));
    std::memcpy(h + 648, "data", 4);
    writeRaw(reinterpret_cast<const char*>(h), HEADER_BYTES);
}

bool recordfile::writeRaw(const char* data, qint64 bytes) {
    if (m_writeFailed.load()) return false;
    if (write(data, bytes) != bytes || !flush()) {
        m_writeFailed.store(true);
        return false;
    }
    return true;
}

void recordfile::patchSizes(qint64 dataBytes) {
    if (!m_open) return;
    uint8_t v[4];
    put32(v, uint32_t(dataBytes));
    pwrite(handle(), v, 4, DATA_SIZE_OFFSET);
    const qint64 length = qMax<qint64>(size(), HEADER_BYTES + dataBytes);
    put32(v, uint32_t(length - 8));
    pwrite(handle(), v, 4, RIFF_SIZE_OFFSET);
}

const int32_t* recordfile::ProcessToFileFormat(const int32_t* s, int frames, int channels) {
    const int c = m_channels;
    if (channels == c) return s;
    frames = qMin(frames, WORK_SAMPLES / qMax(c, channels));
    int32_t* w = m_work.get();
    if (c == 1 && channels == 2) {
        for (int i = 0; i < frames; ++i) w[i] = (s[2 * i] >> 1) + (s[2 * i + 1] >> 1);
    } else {
        for (int i = 0; i < frames; ++i)
            for (int j = 0; j < c; ++j) w[i * c + j] = s[i * channels + j % channels];
    }
    return w;
}

void recordfile::CalcLevel(const int32_t* s, int frames) {
    const int c = m_channels;
    for (int i = 0; i < frames; ++i) {
        for (int j = 0; j < c; ++j) {
            const int32_t v = s[i * c + j];
            const uint32_t a = v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v);
            if (a > m_maxima[j]) m_maxima[j] = a;
        }
        if (++m_levelFrames < LEVEL_BLOCK_FRAMES) continue;
        m_levelFrames = 0;
        for (int j = 0; j < c; ++j) {
            const long long index = m_levelBytes;
            const size_t chunk = size_t(index / LEVEL_CHUNK_BYTES);
            if (chunk >= m_levelChunks.size()) {
                if (m_levelChunks.size() >= size_t(kMaxLevelChunks)) return;
                m_levelChunks.emplace_back(new uint8_t[LEVEL_CHUNK_BYTES]);  // once per 2^20 level bytes
            }
            m_levelChunks[chunk][index % LEVEL_CHUNK_BYTES] = uint8_t(qMin<uint32_t>(255, m_maxima[j] >> kLevelShift));
            if (m_maxima[j] > m_peakOfPeaks) {
                m_peakOfPeaks = m_maxima[j];
                m_peakIndex = index;
            }
            ++m_levelBytes;
            m_maxima[j] = 0;
        }
    }
}

void recordfile::newdata(const int32_t* samples, int frames, int channels) {
    if (frames <= 0 || channels <= 0 || !samples || !m_ring) return;
    const int c = m_channels;
    const int width = m_bits / 8;
    const int bufferBytes = width * BUFFER_SAMPLES;
    frames = qMin(frames, WORK_SAMPLES / qMax(c, channels));
    const int bytes = frames * c * width;
    // The buffers this block needs beyond the current one must all be free:
    // otherwise the newest block is dropped, never unwritten audio.
    const int needed = (m_fillBytes + bytes) / bufferBytes;
    for (int i = 1; i <= needed; ++i) {
        if (i >= RING_BUFFERS || m_free[(m_fillIndex + i) % RING_BUFFERS].load(std::memory_order_acquire) == 0) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    const int32_t* s = ProcessToFileFormat(samples, frames, channels);
    CalcLevel(s, frames);
    int left = bytes;
    while (left > 0) {
        const int room = bufferBytes - m_fillBytes;
        const int n = qMin(room, left);
        copy32to24(m_ring.get() + size_t(m_fillIndex) * BUFFER_BYTES + m_fillBytes, s, n, m_bits);
        s += n / width;
        left -= n;
        m_fillBytes += n;
        if (m_fillBytes == bufferBytes) {
            m_free[m_fillIndex].store(0, std::memory_order_release);
            m_fillIndex = (m_fillIndex + 1) % RING_BUFFERS;
            m_fillBytes = 0;
        }
    }
}

bool recordfile::writeBuff() {
    if (!m_open || m_writeFailed.load()) return false;
    const int bufferBytes = (m_bits / 8) * BUFFER_SAMPLES;
    // Oldest first: from the one after the buffer being filled.
    const int filling = m_fillIndex;
    for (int k = 1; k <= RING_BUFFERS; ++k) {
        const int i = (filling + k) % RING_BUFFERS;
        if (m_free[i].load(std::memory_order_acquire) != 0) continue;
        if (!writeRaw(reinterpret_cast<const char*>(m_ring.get() + size_t(i) * BUFFER_BYTES), bufferBytes)) break;
        m_dataOnDisk += bufferBytes;
        m_free[i].store(1, std::memory_order_release);
    }
    if (m_writeFailed.load()) {
        const qint64 align = qint64(m_channels) * (m_bits / 8);
        m_dataOnDisk -= m_dataOnDisk % align;
        patchSizes(m_dataOnDisk);
        return false;
    }
    // By time, not by buffers: a buffer of mono 16-bit audio holds far more
    // time than one of stereo 24-bit audio.
    if (m_dataOnDisk != m_dataPatched && m_sincePatch.elapsed() >= PATCH_INTERVAL_MS) {
        m_sincePatch.restart();
        m_dataPatched = m_dataOnDisk;
        // Whole frames only (a buffer need not end on one).
        const qint64 align = qint64(m_channels) * (m_bits / 8);
        patchSizes(m_dataOnDisk - m_dataOnDisk % align);
    }
    return true;
}

int recordfile::StopFile() {
    if (!m_open) return 0;
    writeBuff();
    if (m_fillBytes > 0 && !m_writeFailed.load()) {
        if (writeRaw(reinterpret_cast<const char*>(m_ring.get() + size_t(m_fillIndex) * BUFFER_BYTES), m_fillBytes))
            m_dataOnDisk += m_fillBytes;
        m_fillBytes = 0;
    }
    if (m_writeFailed.load()) {
        // Keep every whole frame that reached the disk, readable.
        const qint64 align = qint64(m_channels) * (m_bits / 8);
        m_dataOnDisk = qMax<qint64>(0, size() - HEADER_BYTES);
        m_dataOnDisk -= m_dataOnDisk % align;
        if (m_dataOnDisk == 0) {
            close();
            m_open = false;
            remove();
            return 0;
        }
        resize(HEADER_BYTES + m_dataOnDisk);
        patchSizes(m_dataOnDisk);
        close();
        m_open = false;
        return 1;
    }
    const qint64 data = m_dataOnDisk;
    if (data == 0) {
        close();
        m_open = false;
        remove();
        return 0;
    }
    if (data & 1) writeRaw("\0", 1);  // RIFF chunks start on even offsets
    uint8_t lh[LEVEL_HEADER_BYTES] = {};
    std::memcpy(lh, "levl", 4);
    put32(lh + 4, uint32_t(kLevelHeaderRest + m_levelBytes));
    put32(lh + 12, kLevelFormatUnsigned8);
    put32(lh + 16, 1);
    put32(lh + 20, LEVEL_BLOCK_FRAMES);
    put32(lh + 24, uint32_t(m_channels));
    put32(lh + 28, uint32_t(m_levelBytes / m_channels));
    put32(lh + 32, uint32_t(m_peakIndex));
    put32(lh + 36, kLevelPeaksOffset);
    const QByteArray stamp = m_levelTimeStamp.toLatin1();
    std::memcpy(lh + 40, stamp.constData(), size_t(qMin(27, int(stamp.size()))));
    bool ok = writeRaw(reinterpret_cast<const char*>(lh), LEVEL_HEADER_BYTES);
    for (long long done = 0; ok && done < m_levelBytes;) {
        const long long n = qMin<long long>(LEVEL_CHUNK_BYTES, m_levelBytes - done);
        ok = writeRaw(reinterpret_cast<const char*>(m_levelChunks[size_t(done / LEVEL_CHUNK_BYTES)].get()), n);
        done += n;
    }
    if (!ok) resize(HEADER_BYTES + data);  // without the overview, but whole
    patchSizes(data);
    close();
    m_open = false;
    return 1;
}
