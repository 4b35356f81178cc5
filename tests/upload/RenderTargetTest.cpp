// Where the upload dialogs write a render: never over one of its sources.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstring>
#include <string>
#include <vector>

#include "FileToPublish.h"
#include "IsolatedHome.h"
#include "RenderTarget.h"

namespace {

FileToPublish sourceAt(const QString& path) {
    FileToPublish file{};
    const QByteArray local = path.toLocal8Bit();
    std::strncpy(file.path, local.constData(), sizeof file.path - 1);
    return file;
}

TEST(RenderTarget, ASourceUnderTheRenderNameGetsTheFirstFreeNumber) {
    vexatest::IsolatedHome home("vexa-render-target");
    const QString folder = QString::fromStdString(home.path());
    const QString elsewhere = folder + "/elsewhere";
    QDir().mkpath(elsewhere);
    // The same file reached through a link is a source too.
    QFile(folder + "/linked-target.wav").open(QIODevice::WriteOnly);
    QFile::link(folder + "/linked-target.wav", elsewhere + "/linked.wav");

    struct Case {
        const char* title;
        QString baseName;
        std::vector<QString> sources;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"no sources", "take", {}, folder + "/take.wav"},
        {"a source in another folder", "take", {elsewhere + "/take.wav"}, folder + "/take.wav"},
        {"a source under the name", "take", {folder + "/take.wav"}, folder + "/take-1.wav"},
        {"sources under the first names", "take", {folder + "/take-1.wav", folder + "/take.wav"},
         folder + "/take-2.wav"},
        {"the name written another way", "take", {folder + "/./take.wav"}, folder + "/take-1.wav"},
        {"the name through a link", "linked-target", {elsewhere + "/linked.wav"}, folder + "/linked-target-1.wav"},
    };
    for (const Case& c : cases) {
        std::vector<FileToPublish> sources;
        for (const QString& path : c.sources) sources.push_back(sourceAt(path));
        EXPECT_EQ(RenderTargetPath(folder, c.baseName, ".wav", sources), c.expected) << c.title;
        EXPECT_FALSE(IsRenderSource(RenderTargetPath(folder, c.baseName, ".wav", sources), sources)) << c.title;
    }
}

}  // namespace
