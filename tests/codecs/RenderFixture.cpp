#include "RenderFixture.h"

#include <cstdio>
#include <cstring>

#include "filepublish.h"
#include "publish.h"

namespace vexatest {

initpublish RenderSetup(SourceFiles& files, int kind, int codec, int bitrate, int outputRate) {
    initpublish s;
    std::memset(&s, 0, sizeof s);
    s.kind = kind;
    s.codec = codec;
    s.bitrate = bitrate;
    s.outputRate = outputRate;
    s.fileIndex = -1;
    s.startMs = -1;
    s.fileCount = static_cast<int32_t>(files.records.size());
    s.files = files.records.data();
    return s;
}

RenderedFile RenderToBytes(initpublish setup, bool withLevels) {
    RenderedFile out;
    filepublish job(&setup);
    int length = 0;
    char extension[PUBLISH_EXTENSION_CHARS] = {};
    const uint8_t* header = job.GetHeaderForFiles(&length, extension, withLevels);
    out.extension = extension;
    if (header) out.bytes.insert(out.bytes.end(), header, header + length);
    for (;;) {
        int bytes = 0;
        WavBuf* block = job.GetDataForFiles(withLevels ? 1 : 0, &bytes);
        if (!block) break;
        const uint8_t* data = reinterpret_cast<const uint8_t*>(block->data);
        out.bytes.insert(out.bytes.end(), data, data + bytes);
        ++out.blocks;
    }
    if (withLevels) {
        const uint8_t* last = job.GetLastChunks(&length);
        if (last) out.bytes.insert(out.bytes.end(), last, last + length);
    }
    return out;
}

std::vector<int32_t> RenderRaw(initpublish setup, int* channels) {
    setup.codec = PUBLISH_CODEC_RAW;
    publish job(&setup);
    if (channels) *channels = job.channelCount();
    std::vector<int32_t> out;
    for (;;) {
        int frames = 0;
        WavBuf* block = job.GetDataForFiles(0, &frames);
        if (!block) break;
        out.insert(out.end(), block->data, block->data + static_cast<int64_t>(frames) * job.channelCount());
    }
    return out;
}

}  // namespace vexatest
