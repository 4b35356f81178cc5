// The entries through which the device callbacks reach the engine. They run
// on the audio threads, take no lock and keep out of the engine while the
// controller has closed its gate.
#include "CZuzeLib.h"
#include "CodecId.h"
#include "SampleWidth.h"
#include "livelib.h"

namespace {
constexpr int kDeviceWordBits = 32;
constexpr int32_t kDefaultOutputRate = 48000;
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
    if (bits == kDeviceWordBits && m_init.decodeAheadMs > 0) {
        // A 32-bit device block is filled in place: at most one engine block.
        const long long most = 1LL * m_init.decodeAheadMs * channels * m_init.outputRate * 4 / 1000;
        if (size > most) size = int(most);
    }
    const int frames = BlockFrames(size, bits, channels, kEngineBlockSamples);
    int32_t* block = bits == kDeviceWordBits ? buff : m_playBlock.get();
    int32_t* fetched = engine->ASIOAudioOut(block, frames);
    // Keep Alive: the received audio goes back out; only this entry sends it.
    if (m_init.codec == CODEC_KEEP_ALIVE) engine->ASIOAudioIn(block, frames, true);
    recordOutput(fetched ? fetched : block, frames, channels);
    if (m_playOutObserver)
        m_playOutObserver(fetched ? fetched : block, frames, channels,
                          __atomic_load_n(&m_init.receiveStatus, __ATOMIC_RELAXED));
    ApplyMonoOutput(block, frames, channels, MonoOutput.load());
    if (bits != kDeviceWordBits) NarrowSamples(block, frames * channels, bits, buff);
    if (m_playing.load(std::memory_order_relaxed)) advancePlayback(frames);
    return size;
}
