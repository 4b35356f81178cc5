// The entries through which the device callbacks reach the engine. They run
// on the audio threads, take no lock and keep out of the engine while the
// controller has closed its gate.
#include "CZuzeLib.h"
#include "CodecId.h"
#include "SampleWidth.h"
#include "livelib.h"

#include <algorithm>

namespace {
constexpr int kDeviceWordBits = 32;
constexpr int32_t kDefaultOutputRate = 48000;
// The longest device period the output entry fills whole; a longer block
// is lowered to it.
constexpr int kMostPeriodFrames = 4096;
}  // namespace

bool CZuzeLib::sendAllowed() const {
    if (m_callState.load() != kCallStateConnected) return false;
    return m_callButton.load() || m_playing.load() || m_serverMode.load() || m_receiveAlways.load();
}

int CZuzeLib::AudioInputBuffer(int32_t* buff, int size, qlonglong) {
    if (!AudioIsOn.load()) return 0;
    EngineGate::Pass pass(m_busy);
    livelib* engine = m_engine;
    if (!pass.open() || !engine || !buff) return size;

    const int channels = m_init.inputDeviceChannels;
    const int bits = m_inputBits;
    const int frames = BlockFrames(size, bits, channels, kEngineBlockSamples);
    int32_t* block = buff;
    if (bits != kDeviceWordBits) {
        WidenSamples(buff, frames * channels, bits, m_captureBlock.get());
        block = m_captureBlock.get();
    }
    // The generator type is read at every block, so a change is heard at once.
    const GENERATORTYPE generator = generatorType.load();
    if (generator != GENERATOR_OFF && frames > 0) {
        m_tone.follow(m_init.inputRate, generator == GENERATOR_1KHZ);
        m_tone.fill(block, frames, channels);
    }
    if (m_captureObserver && frames > 0) m_captureObserver(*engine, frames);
    recordInput(engine->ASIOAudioIn(block, frames, sendAllowed()));
    return size;
}

int CZuzeLib::AudioOutputBuffer(int32_t* buff, int size) {
    if (!AudioIsOn.load() || size <= 0 || !buff) return 0;
    EngineGate::Pass pass(m_busy);
    livelib* engine = m_engine;
    if (!pass.open() || !engine) return 0;

    if (m_init.outputDeviceChannels <= 0) m_init.outputDeviceChannels = 1;
    if (m_init.outputRate <= 0) m_init.outputRate = kDefaultOutputRate;
    const int channels = m_init.outputDeviceChannels;
    const int bits = m_outputBits;
    int frames = BlockFrames(size, bits, channels, kEngineBlockSamples);
    // A 32-bit device block is filled in place, at most one engine block
    // (the decode-ahead length) per engine call; a device period longer
    // than that is filled by several calls, so that it never plays a gap.
    int piece = frames;
    if (bits == kDeviceWordBits && m_init.decodeAheadMs > 0) {
        piece = std::max(1, int(1LL * m_init.decodeAheadMs * m_init.outputRate / 1000));
        if (frames > kMostPeriodFrames) {
            frames = kMostPeriodFrames;
            size = frames * channels * kDeviceWordBits / 8;
        }
    }
    auto play = [&](void* out, int n) {
        int32_t* block = bits == kDeviceWordBits ? static_cast<int32_t*>(out) : m_playBlock.get();
        int32_t* fetched = engine->ASIOAudioOut(block, n);
        // Keep Alive: the received audio goes back out; only this entry sends it.
        if (m_init.codec == CODEC_KEEP_ALIVE) engine->ASIOAudioIn(block, n, true);
        recordOutput(fetched ? fetched : block, n, channels);
        if (m_playOutObserver)
            m_playOutObserver(fetched ? fetched : block, n, channels,
                              __atomic_load_n(&m_init.receiveStatus, __ATOMIC_RELAXED));
        ApplyMonoOutput(block, n, channels, MonoOutput.load());
        if (bits != kDeviceWordBits) NarrowSamples(block, n * channels, bits, out);
        if (m_playing.load(std::memory_order_relaxed)) advancePlayback(n);
    };
    const size_t frameBytes = size_t(channels) * size_t(bits / 8);
    for (int done = 0; done < frames;) {
        const int n = std::min(piece, frames - done);
        play(reinterpret_cast<char*>(buff) + size_t(done) * frameBytes, n);
        done += n;
    }
    return size;
}
