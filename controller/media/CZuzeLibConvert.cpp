// Import of audio files into the recording folder: WAVE files are copied,
// MPEG files decoded into a new recording.
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include "CZuzeLib.h"
#include "DecodeFile.h"

namespace {
constexpr int kConvertBits = 16;
}  // namespace

QString CZuzeLib::ConvertFile(QString path) {
    DecodeFile decoder(path.toLocal8Bit().constData());
    const QFileInfo source(path);
    if (decoder.isWave) {
        const QString destination = m_recordFolder + "/" + source.fileName();
        if (QFileInfo(destination).absoluteFilePath() == source.absoluteFilePath()) return path;
        if (QFileInfo::exists(destination)) {
            QString backup = destination;
            backup.insert(backup.lastIndexOf('.'), "_Backup_" + QDateTime::currentDateTime().toString("yyMMdd_hhmmss"));
            if (!QFile::copy(destination, backup)) return QString();
            QFile::remove(destination);
        }
        return QFile::copy(path, destination) ? destination : QString();
    }
    if (decoder.channels <= 0) return path;

    recordfile out(m_recordFolder, source.completeBaseName(), -1, QStringLiteral("%b"));
    if (out.folderError() || !out.StartFile(decoder.channels, decoder.sampleRate, kConvertBits)) return QString();
    std::unique_ptr<int32_t[]> buffer(new int32_t[DecodeFile::BLOCK_SAMPLES]);
    for (DecodeFile::Block block = decoder.GetData(); block.frames > 0; block = decoder.GetData()) {
        const int samples = qMin(block.frames * decoder.channels, int(DecodeFile::BLOCK_SAMPLES));
        std::memcpy(buffer.get(), block.samples, sizeof(int32_t) * size_t(samples));
        out.newdata(buffer.get(), samples / decoder.channels, decoder.channels);
        if (!out.writeBuff()) break;
        emit convertProgress(decoder.Progress());
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const bool failed = out.writeFailed();
    const int kept = out.StopFile();
    if (failed || !kept) {
        // Nothing half-written is handed on as a converted file.
        QFile::remove(out.FullFileName());
        return QString();
    }
    emit convertProgress(100);
    return out.FullFileName();
}
