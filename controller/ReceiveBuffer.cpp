#include "ReceiveBuffer.h"

#include <sys/socket.h>

namespace {

int grantedBytes(int descriptor) {
    int granted = 0;
    socklen_t length = sizeof granted;
    if (getsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0) return -1;
    return granted;
}

}  // namespace

int EnlargeReceiveBuffer(int descriptor) {
    // The kernel doubles what it is asked for, to cover its own bookkeeping,
    // and reports the doubled size.
    const int asked = kWantedReceiveBufferBytes / 2;
    setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    const int granted = grantedBytes(descriptor);
    if (granted >= 0 && granted < kWantedReceiveBufferBytes) {
        // Beyond the system's cap only with CAP_NET_ADMIN; otherwise this
        // fails and the capped size stays.
        setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked);
        return grantedBytes(descriptor);
    }
    return granted;
}
