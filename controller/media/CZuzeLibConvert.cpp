// Import of audio files into the recording folder: WAVE files are copied,
// MPEG files decoded into a new recording.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

#include "CZuzeLib.h"
#include "DecodeFile.h"

namespace {
constexpr int kConvertBits = 16;
// Events are let through this often while a file is decoded: often enough
// for a responsive window, rarely enough to cost nothing against decoding.
constexpr int kEventsEveryMs = 20;
}  // namespace

QString CZuzeLib::ConvertFile(QString path, QString folder) {
    if (folder.isEmpty()) folder = m_recordFolder;
    // Without a folder the import would land in the file system's root.
    if (folder.isEmpty()) return QString();
    DecodeFile decoder(path.toLocal8Bit().constData());
    const QFileInfo source(path);
    if (decoder.isWave) {
        const QString destination = folder + "/" + source.fileName();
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

    recordfile out(folder, source.completeBaseName(), -1, QStringLiteral("%b"));
    if (out.folderError() || !out.StartFile(decoder.channels, decoder.sampleRate, kConvertBits)) return QString();
    // Progress is reported when its percentage changes, not at every frame.
    int shownProgress = -1;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (DecodeFile::Block block = decoder.GetData(); block.frames > 0; block = decoder.GetData()) {
        const int samples = qMin(block.frames * decoder.channels, int(DecodeFile::BLOCK_SAMPLES));
        out.newdata(block.samples, samples / decoder.channels, decoder.channels);
        if (!out.writeBuff()) break;
        const int progress = decoder.Progress();
        if (progress != shownProgress) {
            shownProgress = progress;
            emit convertProgress(progress);
        }
        if (sinceEvents.elapsed() >= kEventsEveryMs) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            sinceEvents.restart();
        }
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
