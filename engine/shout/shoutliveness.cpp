#include "shoutliveness.h"

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kBitsPerByte = 8;

// Bytes of a stream of `bitrate` bit/s in `ms`, at least `floor`.
int64_t streamBytes(int bitrate, int ms, int floor) {
    const int64_t rate = bitrate > 0 ? bitrate : ShoutLiveness::kDefaultBitrate;
    const int64_t bytes = rate * ms / (kBitsPerByte * kMsPerSecond);
    return bytes > floor ? bytes : floor;
}

}  // namespace

bool ShoutLiveness::prepare(sock_t socket, int bitrate) {
    bool set = sock_set_user_timeout(socket, kUserTimeoutMs) == 0;
    set = sock_set_keepalive_timing(socket, kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds, kKeepAliveProbes) == 0 &&
          set;
    return sock_set_send_buffer(socket, sendBuffer(bitrate)) == 0 && set;
}

size_t ShoutLiveness::queueLimit(int bitrate) {
    return static_cast<size_t>(streamBytes(bitrate, kQueueMs, kMinQueueBytes));
}

int ShoutLiveness::sendBuffer(int bitrate) {
    return static_cast<int>(streamBytes(bitrate, kSendBufferMs, kMinSendBufferBytes));
}

void ShoutLiveness::start(int64_t nowMs) {
    lastWritten = 0;
    lastProgressMs = nowMs;
}

bool ShoutLiveness::stalled(uint64_t written, size_t queued, int64_t nowMs) {
    if (queued == 0 || written != lastWritten) {
        lastWritten = written;
        lastProgressMs = nowMs;
        return false;
    }
    return nowMs - lastProgressMs >= kNoProgressMs;
}
