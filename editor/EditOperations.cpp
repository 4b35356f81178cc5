// The edit operations: each describes its result as parts of files, renders
// them into a work file and lets that file replace the file under edit.
#include <QFile>
#include <QSlider>
#include <cstring>

#include "CopyBoundedString.h"
#include "Edit.h"
#include "EditFadeWord.h"
#include "Envelope.h"

namespace {

enum : int64_t {
    MS_PER_SECOND = 1000,
    MIN_RESULT_DIVISOR = 10,  // an edit never leaves less than a tenth of a second
};

// Source records the operation builds itself; their part lists (and what
// the renderer fills in) are released with the list.
struct SourceList {
    std::vector<FileToPublish> records;
    ~SourceList() {
        for (FileToPublish& r : records) ReleaseFileToPublish(&r);
    }
    void add(const char* path, std::initializer_list<PublishPart> parts) {
        FileToPublish r;
        std::memset(&r, 0, sizeof r);
        CopyBoundedString(r.path, path, PUBLISH_PATH_CHARS);
        if (parts.size() > 0) {
            r.parts = new PublishPart[parts.size()];
            int i = 0;
            for (const PublishPart& p : parts) r.parts[i++] = p;
            r.partCount = static_cast<int32_t>(parts.size());
        }
        records.push_back(r);
    }
};

}  // namespace

int32_t EditFadeWord(int type, int64_t frames, int rate) {
    uint64_t ms = rate > 0 ? static_cast<uint64_t>(frames) * MS_PER_SECOND / static_cast<uint64_t>(rate) : 0;
    if (ms > PUBLISH_FADE_MS_MASK) ms = PUBLISH_FADE_MS_MASK;
    return static_cast<int32_t>((static_cast<uint32_t>(type) << PUBLISH_FADE_TYPE_SHIFT) | static_cast<uint32_t>(ms));
}

initpublish Edit::renderSetup() const {
    initpublish s;
    std::memset(&s, 0, sizeof s);
    s.kind = PUBLISH_KIND_BY_CODEC;
    s.codec = PUBLISH_CODEC_PCM_BY_FILE;
    s.bitrate = EDIT_RENDER_BITRATE;
    s.fileIndex = -1;
    s.startMs = -1;
    if (m_currentEntry) {
        s.sourceRate = s.outputRate = m_currentEntry->sampleRate;
        s.channels = m_currentEntry->channels;
    }
    return s;
}

void Edit::finishEdit(bool rendered) {
    if (!rendered) {
        tempStack.clear();
        return;
    }
    undoStack.pushCurrent();
    if (!tempStack.popToCurrent()) tempStack.clear();
    reloadFile();
}

void Edit::renderIntoScratch(std::vector<FileToPublish>& sources, initpublish setup) {
    QFile target;
    tempStack.newItem(target);
    setup.fileCount = static_cast<int32_t>(sources.size());
    setup.files = sources.data();
    finishEdit(helper_publishToFile(target, setup));
}

void Edit::on_CopyAction() {
    if (!editAllowed()) return;
    QFile target;
    copyStack.newItem(target);
    initpublish setup = renderSetup();
    setup.fileCount = 1;
    setup.files = m_currentEntry;
    if (helper_publishToFile(target, setup))
        reformEditMenu();
    else
        copyStack.clear();
}

void Edit::on_CutAction() {
    if (!editAllowed()) return;
    on_CopyAction();
    if (!copyStack.items.isEmpty()) on_DelAction();
}

void Edit::on_DelAction() {
    if (!editAllowed()) return;
    const int64_t s = m_currentEntry->parts[0].start;
    const int64_t e = m_currentEntry->parts[0].end;
    const int64_t total = m_currentEntry->totalFrames;
    if (s + total - e < m_currentEntry->sampleRate / MIN_RESULT_DIVISOR) return;
    if (!keepUnedited()) return;
    SourceList sources;
    if (s != 0)
        sources.add(m_currentEntry->path, {{0, s}, {e, total}});
    else
        sources.add(m_currentEntry->path, {{e, total}});
    renderIntoScratch(sources.records, renderSetup());
}

void Edit::on_CropAction() {
    if (!editAllowed()) return;
    const int64_t s = m_currentEntry->parts[0].start;
    const int64_t e = m_currentEntry->parts[0].end;
    if (s == 0 && e == m_currentEntry->totalFrames) return;
    if (!keepUnedited()) return;
    QFile target;
    tempStack.newItem(target);
    initpublish setup = renderSetup();
    setup.fileCount = 1;
    setup.files = m_currentEntry;
    finishEdit(helper_publishToFile(target, setup));
}

void Edit::on_InsertAction() {
    if (!editAllowed()) return;
    if (copyStack.items.isEmpty()) return;
    if (!keepUnedited()) return;
    finishEdit(InsertReplace(false));
}

bool Edit::InsertReplace(bool replace) {
    if (m_entryCount == 0 || !m_currentEntry || copyStack.items.isEmpty()) return false;
    const int64_t rate = m_currentEntry->sampleRate;
    int64_t a;
    int64_t b;
    if (replace) {
        a = m_currentEntry->parts[0].start;
        b = m_currentEntry->parts[0].end;
    } else {
        a = b = static_cast<int64_t>(env->cursor) * ENVELOPE_MS_PER_UNIT * rate / MS_PER_SECOND;
    }
    const QByteArray clip = copyStack.items.last().toLocal8Bit();
    const int64_t total = m_currentEntry->totalFrames;
    QFile target;
    tempStack.newItem(target);
    SourceList sources;
    if (a != 0) sources.add(m_currentEntry->path, {{0, a}});
    sources.add(clip.constData(), {});
    sources.add(m_currentEntry->path, {{b, total}});
    initpublish setup = renderSetup();
    setup.fileCount = static_cast<int32_t>(sources.records.size());
    setup.files = sources.records.data();
    return helper_publishToFile(target, setup);
}

void Edit::on_FadeInAction() {
    if (!editAllowed()) return;
    const int64_t s = m_currentEntry->parts[0].start;
    const int64_t e = m_currentEntry->parts[0].end;
    if (s == e) return;
    if (!keepUnedited()) return;
    SourceList sources;
    sources.add(m_currentEntry->path, {{s, m_currentEntry->totalFrames}});
    initpublish setup = renderSetup();
    setup.fadeIn = EditFadeWord(FadeType, e - s, m_currentEntry->sampleRate);
    renderIntoScratch(sources.records, setup);
}

void Edit::on_FadeOutAction() {
    if (!editAllowed()) return;
    const int64_t s = m_currentEntry->parts[0].start;
    const int64_t e = m_currentEntry->parts[0].end;
    if (s == e) return;
    if (!keepUnedited()) return;
    SourceList sources;
    sources.add(m_currentEntry->path, {{0, e}});
    initpublish setup = renderSetup();
    setup.fadeOut = EditFadeWord(FadeType, e - s, m_currentEntry->sampleRate);
    renderIntoScratch(sources.records, setup);
}

void Edit::on_ApplyLevelAction() {
    if (!editAllowed()) return;
    initpublish setup = renderSetup();
    setup.fileCount = 1;
    setup.files = m_currentEntry;
    setup.gainDb = sliderAdjustLevel->value();
    if (!keepUnedited()) return;
    const int64_t s = m_currentEntry->parts[0].start;
    const int64_t e = m_currentEntry->parts[0].end;
    if (s != 0 || e != m_currentEntry->totalFrames) {
        QFile clip;
        copyStack.newItem(clip);
        if (!helper_publishToFile(clip, setup)) {
            copyStack.clear();
            return;
        }
        const bool replaced = InsertReplace(true);
        copyStack.clear();
        if (!replaced) {
            tempStack.clear();
            return;
        }
    } else {
        QFile target;
        tempStack.newItem(target);
        if (!helper_publishToFile(target, setup)) {
            tempStack.clear();
            return;
        }
    }
    finishEdit(true);
}
