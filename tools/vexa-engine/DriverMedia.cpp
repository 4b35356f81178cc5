#include "DriverMedia.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdio>

#include "CZuzeLib.h"
#include "MediaCodes.h"
#include "filepublish.h"
#include "initpublish.h"
#include "livelib.h"
#include "playlist.h"
#include "recordfile.h"

namespace {
constexpr int kRecordBits = 24;
const char kSeparateOut[] = ".out";
const char kSeparateIn[] = ".in";
}  // namespace

DriverRecorder::DriverRecorder() = default;

DriverRecorder::~DriverRecorder() {
    std::string ignored;
    finish(ignored);
}

bool DriverRecorder::start(const std::string& file, const std::string& recordTemplate, int mode, int channels,
                           int rate, std::string& error) {
    const QFileInfo info(QString::fromLocal8Bit(file.c_str()));
    const QString folder = info.absolutePath();
    QString templ = QString::fromLocal8Bit(recordTemplate.c_str());
    if (templ.isEmpty()) templ = QStringLiteral("%b");
    const bool separate = mode == RECORD_MODE_SEPARATE_FILES;
    out = std::make_unique<recordfile>(folder, info.completeBaseName(), 1, separate ? templ + kSeparateOut : templ);
    if (out->folderError() || !out->StartFile(channels, rate, kRecordBits)) {
        error = "cannot write a recording in " + folder.toStdString();
        out.reset();
        return false;
    }
    if (separate) {
        in = std::make_unique<recordfile>(folder, info.completeBaseName(), 1, templ + kSeparateIn);
        if (in->folderError() || !in->StartFile(channels, rate, kRecordBits)) in.reset();
    }
    // The record thread: writes the filled buffers every 100 ms.
    ticker = std::thread([this] {
        while (!stopping.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(TIMER_RECORD_MS));
            if (!out->writeBuff()) failed = true;
            if (in && !in->writeBuff()) failed = true;
        }
    });
    return true;
}

void DriverRecorder::sent(const RecordBlock* block) {
    if (out && block && block->frames > 0) out->newdata(block->data, block->frames, block->channels);
}

void DriverRecorder::received(const int32_t* samples, int frames, int channels) {
    if (in && samples) in->newdata(samples, frames, channels);
}

bool DriverRecorder::finish(std::string& error) {
    if (!out) return true;
    stopping = true;
    if (ticker.joinable()) ticker.join();
    const bool writeFailed = failed.load() || out->writeFailed() || (in && in->writeFailed());
    if (in) in->StopFile();
    const QString name = out->FullFileName();
    out->StopFile();
    out.reset();
    in.reset();
    if (writeFailed) {
        error = "Recording stopped: can not write to " + name.toStdString();
        return false;
    }
    std::printf("recorded=%s\n", name.toLocal8Bit().constData());
    return true;
}

DriverPlayer::DriverPlayer() = default;

DriverPlayer::~DriverPlayer() {
    stop();
    for (int i = 0; i < count; ++i) ReleaseFileToPublish(&entries[size_t(i)]);
}

bool DriverPlayer::load(const std::string& path, std::string& error) {
    const QString name = QString::fromLocal8Bit(path.c_str());
    if (!QFileInfo::exists(name)) {
        error = "no such file " + path;
        return false;
    }
    if (name.endsWith(".lpl", Qt::CaseInsensitive)) {
        playlist list;
        count = list.LoadFile(name, false);
        if (count <= 0) {
            error = "cannot load playlist " + path;
            return false;
        }
        entries.reset(new FileToPublish[size_t(count)]());
        for (int i = 0; i < count; ++i) {
            FileToPublish& e = entries[size_t(i)];
            const FileToPublish& from = list.entries()[i];
            std::memcpy(e.path, from.path, sizeof e.path);
            std::memcpy(e.displayName, from.displayName, sizeof e.displayName);
            if (from.partCount > 0 && from.parts) {
                e.parts = new PublishPart[1]{from.parts[0]};
                e.partCount = 1;
            }
        }
    } else if (name.endsWith(".wav", Qt::CaseInsensitive) || name.endsWith(".bwf", Qt::CaseInsensitive)) {
        count = 1;
        entries.reset(new FileToPublish[1]());
        if (!SetPublishPath(entries[0], QFileInfo(name).absoluteFilePath())) {
            error = "path too long: " + path;
            return false;
        }
    } else {
        error = "not a WAVE file or playlist: " + path;
        return false;
    }
    initpublish setup{};
    setup.kind = PUBLISH_KIND_PARSE_ONLY;
    setup.fileIndex = -1;
    setup.startMs = -1;
    setup.fileCount = count;
    setup.files = entries.get();
    { filepublish analyse(&setup); }
    if (setup.totalSamples == 0 || setup.status != 0) {
        error = "cannot read " + path + " (status " + std::to_string(setup.status) + ")";
        return false;
    }
    return true;
}

int DriverPlayer::sampleRate() const { return count > 0 ? entries[0].sampleRate : 0; }

long long DriverPlayer::frames() const {
    long long total = 0;
    for (int i = 0; i < count; ++i) {
        const FileToPublish& e = entries[size_t(i)];
        total += e.partCount > 0 && e.parts ? e.parts[0].end - e.parts[0].start : e.totalFrames;
    }
    return total;
}

bool DriverPlayer::start(livelib& e, int channels, std::string& error) {
    engine = &e;
    initplay request{};
    request.channels = channels;
    request.fileRate = entries[0].sampleRate;
    request.fileCount = count;
    request.files = entries.get();
    request.fileIndex = -1;
    request.startMs = -1;
    e.PlayInit(request);
    if (!e.PlayStatus()) {
        error = "the player did not start";
        return false;
    }
    e.PlayRun(true);
    // The play thread: keeps the player's queue filled every 50 ms.
    ticker = std::thread([this] {
        while (!stopping.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(TIMER_PLAY_MS));
            if (engine->PlayCheck(false) == 0) {
                done = true;
                return;
            }
        }
    });
    return true;
}

void DriverPlayer::stop() {
    stopping = true;
    if (ticker.joinable()) ticker.join();
    if (engine) engine->PlayRun(false);
    engine = nullptr;
}

int RunDriverConvert(const std::string& file, const std::string& folder, std::string& error) {
    static int argc = 1;
    static char name[] = "vexa-engine";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CZuzeLib lib;
    lib.m_recordFolder = QDir(QString::fromLocal8Bit(folder.c_str())).absolutePath();
    if (!QDir().mkpath(lib.m_recordFolder)) {
        error = "cannot make " + folder;
        return 1;
    }
    const QString source = QString::fromLocal8Bit(file.c_str());
    const QString result = lib.ConvertFile(source);
    if (result.isEmpty()) {
        error = "cannot convert " + file;
        return 1;
    }
    if (result == source && !source.endsWith(".wav", Qt::CaseInsensitive) &&
        !source.endsWith(".bwf", Qt::CaseInsensitive)) {
        error = "not an audio file: " + file;
        return 1;
    }
    std::printf("converted=%s\n", result.toLocal8Bit().constData());
    return 0;
}
