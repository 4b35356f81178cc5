#include "RenderTarget.h"

#include <QFileInfo>
#include <QLatin1Char>

bool IsRenderSource(const QString& path, const std::vector<FileToPublish>& sources) {
    const QFileInfo target(path);
    const QString absolute = target.absoluteFilePath();
    for (const FileToPublish& file : sources) {
        const QFileInfo source(QString::fromLocal8Bit(file.path));
        if (source.absoluteFilePath() == absolute) return true;
        if (source.exists() && target.exists() && source.canonicalFilePath() == target.canonicalFilePath())
            return true;
    }
    return false;
}

QString RenderTargetPath(const QString& folder, const QString& baseName, const QString& extension,
                         const std::vector<FileToPublish>& sources) {
    const QString stem = folder + QLatin1Char('/') + baseName;
    QString path = stem + extension;
    for (int n = 1; IsRenderSource(path, sources); ++n) path = stem + QStringLiteral("-%1").arg(n) + extension;
    return path;
}
