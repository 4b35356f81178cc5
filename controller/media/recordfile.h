// One recording being written as a broadcast-WAVE file with a level
// overview ("levl") after the samples.
// The constructor fixes the file name from the record-name template and
// checks that the folder can be written; StartFile opens the file (holding
// an exclusive flock while it is open) and writes the 656-byte header;
// newdata, on an audio thread, converts each block to the file's layout and
// fills a ring of buffers without waiting; writeBuff, on the record thread,
// writes the filled buffers oldest first, flushes them and at least twice
// a second (whatever the format) patches the sizes so that a killed program
// leaves a readable file;
// StopFile, on the GUI thread after the record thread has stopped, writes
// the rest, the level chunk and the final sizes, or deletes a recording
// without audio.
// Threads: newdata on one audio thread, writeBuff on the record thread, all
// else on the GUI thread. The ring's flags are the only hand-over.
// Lifetime: owned by the controller, one per prepared recording.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Cleans a text for use as a file name: simplified blanks, no backslash,
// none of < > : " / | ? * and no percent sign, backquote or apostrophe.
void SanitizeFileName(QString& name);

// The sample conversion of the recorder: the top 3 (24 bits) or 2 (16 bits)
// bytes of each 32-bit word, low byte first; other widths copy the words.
void copy32to24(uint8_t* destination, const int32_t* source, int destinationBytes, int bits);

class recordfile : public QFile {
public:
    enum : int {
        HEADER_BYTES = 656,
        RIFF_SIZE_OFFSET = 4,
        DATA_SIZE_OFFSET = 652,
        LEVEL_HEADER_BYTES = 128,
        LEVEL_BLOCK_FRAMES = 256,
        MAX_CHANNELS = 8,
        RING_BUFFERS = 64,            // about 5 s of stereo 24-bit audio at 48 kHz
        BUFFER_SAMPLES = 8192,
        BUFFER_BYTES = BUFFER_SAMPLES * 3,
        WORK_SAMPLES = 131072,
        LEVEL_CHUNK_BYTES = 1 << 20,
        PATCH_INTERVAL_MS = 500,      // sizes patched at least this often while data arrive
        DEFAULT_RATE = 44100,
        DEFAULT_BITS = 24,
    };

    recordfile(QString folder, QString name, int counter, QString recordTemplate);
    ~recordfile() override;
    recordfile(const recordfile&) = delete;
    recordfile& operator=(const recordfile&) = delete;

    void ConstructFilename(QString folder, QString name, int counter, QString recordTemplate);
    QString FullFileName() const { return m_fullName; }
    int counter() const { return m_counter; }
    // The folder could not be created or no file could be created in it.
    bool folderError() const { return m_folderError; }

    // Opens the file and writes the header. More than 8 channels record as
    // 8, widths other than 24 as 16. False when the file could not be
    // opened or the header not written.
    bool StartFile(int channels, int sampleRate, int bits);
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    int bits() const { return m_bits; }

    // Audio thread: one block of 32-bit samples with `channels` per frame.
    void newdata(const int32_t* samples, int frames, int channels);
    // The block in the file's channel layout (the block itself when equal).
    const int32_t* ProcessToFileFormat(const int32_t* samples, int frames, int channels);
    void CalcLevel(const int32_t* samples, int frames);

    // Record thread: writes the filled buffers. False once a write failed
    // (the recording keeps what was written before).
    bool writeBuff();
    // True once a write failed.
    bool writeFailed() const { return m_writeFailed.load(); }
    // Blocks dropped because the record thread fell a whole ring behind.
    long long droppedBlocks() const { return m_dropped.load(); }

    // 1 when the file was kept, 0 when it held no audio and was deleted.
    int StopFile();

private:
    void writeHeader();
    bool writeRaw(const char* data, qint64 bytes);
    void patchSizes(qint64 dataBytes);
    qint64 nextFreeCounterName(const QString& folder, const QString& name, const QString& recordTemplate);

    QString m_fullName;
    int m_counter = 0;
    bool m_folderError = false;
    int m_rate = DEFAULT_RATE;
    int m_channels = 1;
    int m_bits = DEFAULT_BITS;
    QString m_levelTimeStamp;

    std::unique_ptr<uint8_t[]> m_ring;
    std::atomic<int> m_free[RING_BUFFERS];
    int m_fillIndex = 0;
    int m_fillBytes = 0;
    std::unique_ptr<int32_t[]> m_work;
    std::atomic<long long> m_dropped{0};

    std::vector<std::unique_ptr<uint8_t[]>> m_levelChunks;
    long long m_levelBytes = 0;
    int m_levelFrames = 0;
    uint32_t m_maxima[MAX_CHANNELS] = {};
    uint32_t m_peakOfPeaks = 0;
    long long m_peakIndex = 0;

    // Record thread.
    qint64 m_dataOnDisk = 0;
    qint64 m_dataPatched = 0;
    QElapsedTimer m_sincePatch;
    std::atomic<bool> m_writeFailed{false};
    bool m_open = false;
};
