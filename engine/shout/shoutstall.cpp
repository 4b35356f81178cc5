#include "shoutstall.h"

#include <cstddef>
#include <cstring>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool ShoutStallWatch::stalled(int socket, size_t queued, int64_t nowMs) {
    if (started && nowMs - lastSampleMs < kSampleMs) return false;
    tcp_info info;
    std::memset(&info, 0, sizeof info);
    socklen_t length = sizeof info;
    if (socket < 0 || getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    Sample s;
    s.acked = info.tcpi_bytes_acked;
    // Older systems fill less of the record: without the window only a
    // server that acknowledges nothing is told.
    s.windowKnown = length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd;
    s.window = s.windowKnown ? info.tcpi_snd_wnd : 0;
    s.waiting = queued > 0 || info.tcpi_notsent_bytes > 0 || info.tcpi_unacked > 0;
    return take(s, nowMs);
}

bool ShoutStallWatch::take(const Sample& s, int64_t nowMs) {
    lastSampleMs = nowMs;
    if (!started) {
        started = true;
        acked = ackedWhenOpen = s.acked;
        ackedMs = openMs = nowMs;
        fullWindow = s.window;
        return false;
    }
    if (s.acked != acked || !s.waiting) {
        acked = s.acked;
        ackedMs = nowMs;
    }
    if (s.window >= fullWindow) {
        fullWindow = s.window;
        openMs = nowMs;
        ackedWhenOpen = s.acked;
    }
    // Nothing taken at all while data waited.
    if (nowMs - ackedMs >= kStallMs) return true;
    // Taken by the server's kernel only: data went on arriving while the
    // window stayed below its full size (a reading server empties its
    // buffer at once; a pause shorter than its buffer never shows here).
    return s.windowKnown && s.acked != ackedWhenOpen && nowMs - openMs >= kClosingMs;
}
