// The render loop of the edits, the level preview and the renders for
// sharing and for level overviews.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QToolButton>
#include <cstring>

#include "CZuzeLib.h"
#include "CodecId.h"
#include "ThemedText.h"
#include "CenterBox.h"
#include "Edit.h"
#include "Envelope.h"
#include "filepublish.h"
#include "publish.h"
#include "slideback.h"

namespace {

enum : int {
    WAVE_HEADER_BYTES = 44,
    WAVE_RIFF_SIZE_OFFSET = 4,
    WAVE_RIFF_PREFIX_BYTES = 8,   // "RIFF" and the size field
    WAVE_DATA_SIZE_OFFSET = 40,
    LEVEL_FIELD_WIDTH = 3,
};

bool isLinearPcm(int codec) {
    return codec == PUBLISH_CODEC_PCM_BY_FILE || codec == CODEC_L16 || codec == CODEC_L24;
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Render progress keeps the window disabled and shows the wait cursor.
class RenderBusy {
public:
    explicit RenderBusy(QWidget* window) : window_(window) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        window_->setEnabled(false);
    }
    ~RenderBusy() {
        window_->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }

private:
    QWidget* window_;
};

}  // namespace

void Edit::showProgress(initpublish* status) {
    if (status) {
        sliderback->progressTotal = status->partLength;
        sliderback->progressDone = status->partSamplesRead;
        sliderback->update();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
        sliderback->progressTotal = 0;
        sliderback->progressDone = 0;
        sliderback->update();
    }
}

qint64 Edit::renderBlocks(QFile& target, filepublish& job, const uint8_t* header, int headerLength, int withLevels) {
    qint64 written = 0;
    if (headerLength > 0) {
        if (target.write(reinterpret_cast<const char*>(header), headerLength) != headerLength) return -1;
        written += headerLength;
    }
    int bytes = 0;
    WavBuf* block = job.GetDataForFiles(withLevels, &bytes);
    bool failed = false;
    {
        RenderBusy busy(this);
        while (block && bytes != 0) {
            if (target.write(reinterpret_cast<const char*>(block->data), bytes) != bytes) {
                failed = true;
                break;
            }
            written += bytes;
            block = job.GetDataForFiles(withLevels, &bytes);
            showProgress(job.GetStatus());
        }
    }
    showProgress(nullptr);
    return failed ? -1 : written;
}

qint64 Edit::renderWithLevels(QFile& target, filepublish& job, const uint8_t* header, int headerLength) {
    qint64 written = renderBlocks(target, job, header, headerLength, 1);
    if (written < 0) return -1;
    int chunkLength = 0;
    const uint8_t* chunk = job.GetLastChunks(&chunkLength);
    if (chunk && chunkLength > 0) {
        if (target.write(reinterpret_cast<const char*>(chunk), chunkLength) != chunkLength) return -1;
        written += chunkLength;
    }
    return written;
}

// A render counts only when every byte reached the file: each write, the
// flush and the final size are checked, and a PCM WAVE must hold exactly
// the audio its header announces. A failed target is removed. The result
// is a bare 44-byte-header WAVE without stored parts or level overview (the
// reader gives it its overview when it is opened). The set-up brings the
// sample rate and the channel count.
bool Edit::helper_publishToFile(QFile& target, initpublish& setup) {
    setup.fileIndex = -1;
    setup.codec = PUBLISH_CODEC_PCM_BY_FILE;
    setup.bitrate = EDIT_RENDER_BITRATE;
    setup.startMs = -1;
    filepublish job(&setup);
    int length = 0;
    char extension[PUBLISH_EXTENSION_CHARS] = {};
    const uint8_t* header = job.GetHeaderForFiles(&length, extension, false);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // No header means nothing to render: an empty result is no edit.
    qint64 written = header && length > 0 ? renderBlocks(target, job, header, length, 0) : -1;
    if (written >= 0 && !target.flush()) written = -1;
    target.close();
    if (written >= 0 && target.error() != QFileDevice::NoError) written = -1;
    if (written >= 0 && QFileInfo(target.fileName()).size() != written) written = -1;
    if (written >= 0 && length == WAVE_HEADER_BYTES) {
        const qint64 riffEnd = static_cast<qint64>(le32(header + WAVE_RIFF_SIZE_OFFSET)) + WAVE_RIFF_PREFIX_BYTES;
        const qint64 audio = static_cast<qint64>(le32(header + WAVE_DATA_SIZE_OFFSET));
        if (riffEnd != written || audio > written - length) written = -1;
    }
    if (written < 0) {
        target.remove();
        return false;
    }
    return true;
}

QString Edit::convertAudioFileHelper(QString name, int codec) {
    if (name.isEmpty() || m_entryCount == 0 || m_entries.empty()) return QString();
    const int channels = CZuzeLib::CheckChannels(m_entries.data(), m_entryCount);
    if (channels == 0) return QString();
    initpublish setup;
    std::memset(&setup, 0, sizeof setup);
    setup.kind = PUBLISH_KIND_BY_CODEC;
    setup.sourceRate = setup.outputRate = m_entries[0].sampleRate;
    setup.channels = channels;
    setup.codec = codec;
    setup.bitrate = EDIT_RENDER_BITRATE;
    setup.fileIndex = -1;
    setup.startMs = -1;
    setup.fileCount = m_entryCount;
    setup.files = m_entries.data();
    filepublish job(&setup);
    const bool withLevels = isLinearPcm(codec);
    int length = 0;
    char extension[PUBLISH_EXTENSION_CHARS] = {};
    const uint8_t* header = job.GetHeaderForFiles(&length, extension, withLevels);
    const QString path = name + QString::fromLatin1(extension);
    QFile file(path);
    if (!header || length == 0 || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    qint64 written =
        withLevels ? renderWithLevels(file, job, header, length) : renderBlocks(file, job, header, length, 0);
    if (written >= 0 && !file.flush()) written = -1;
    file.close();
    if (written < 0 || file.error() != QFileDevice::NoError || QFileInfo(path).size() != written) {
        file.remove();
        return QString();
    }
    return path;
}

void Edit::newFilePublish() {
    initpublish setup;
    std::memset(&setup, 0, sizeof setup);
    setup.kind = PUBLISH_KIND_PARSE_ONLY;
    setup.fileIndex = -1;
    setup.startMs = -1;
    setup.fileCount = m_entryCount;
    setup.files = m_entries.data();
    filepublish job(&setup);
}

void Edit::helper_addLevelData(QString path) {
    FileToPublish record;
    std::memset(&record, 0, sizeof record);
    const QByteArray local = path.toLocal8Bit();
    if (local.size() < PUBLISH_PATH_CHARS) std::memcpy(record.path, local.constData(), local.size());
    initpublish setup;
    std::memset(&setup, 0, sizeof setup);
    setup.kind = PUBLISH_KIND_BY_CODEC;
    setup.fileIndex = -1;
    setup.startMs = -1;
    setup.fileCount = 1;
    setup.files = &record;
    { filepublish job(&setup); }
    ReleaseFileToPublish(&record);
}

// The pending level is heard at once in the editor's playback and previewed
// on the waveform; Accept is offered only for a change that does not clip.
void Edit::on_sliderAdjustLevel_valueChanged(int dB) {
    // Through the controller, which keeps the level for every later engine start.
    if (ControlZuzeLib) ControlZuzeLib->SetPlayLevel(dB, PLAYFILE_MIX);
    sliderAdjustLevel->setToolTip(tr("Adjust level\n%1 dB").arg(dB, LEVEL_FIELD_WIDTH));
    if (dB != 0)
        labelAdjustLevel->setText(tr("Level<br><a href=\"level=0\"><span style=\" text-decoration: none; "
                                     "color:%2;\">%1 dB</span></a>")
                                      .arg(dB)
                                      .arg(QLatin1String(LinkColour())));
    else
        labelAdjustLevel->setText(tr("Level\n%1 dB").arg(dB));
    const bool clips = env->SetLevel(dB);
    toolApplyLevel->setEnabled(dB != 0 && !clips);
}

void Edit::resetAdjustLevel() {
    if (sliderAdjustLevel->value() != 0)
        sliderAdjustLevel->setValue(0);
    else
        on_sliderAdjustLevel_valueChanged(0);
}

bool Edit::testOnApplyLevel() {
    if (sliderAdjustLevel->value() == 0) return true;
    QMessageBox box(QMessageBox::Warning, tr("Action needed"), tr("You have not applied the level-change yet"),
                    QMessageBox::Cancel);
    CenterBox(&box);
    box.exec();
    return false;
}
