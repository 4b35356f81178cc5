// The networking kit's answer to "which local IPv4 address does this
// computer use": the source address the routing table picks for the
// default route, else the first IPv4 address of an interface that is up.
// Nothing is sent. Threads: any; no state.
#pragma once

#include <QString>

namespace netkit {

// The address as text ("192.168.1.20"), or empty when there is none.
QString myIpAddress();

}  // namespace netkit
