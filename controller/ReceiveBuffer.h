// The kernel's receive buffer of a media socket: large enough to hold two
// seconds of the smallest packets a station sends (VUZU's 64-frame packets
// at 48 kHz, 750 a second), so that a receive thread held up on a loaded
// machine loses nothing in the kernel. Where the system caps socket
// buffers lower (net.core.rmem_max) for a program without CAP_NET_ADMIN,
// the socket keeps the most the system grants.
// Threads: any, on a socket its caller owns. No state.
#pragma once

// The bytes of queued datagrams a media socket should hold.
constexpr int kMaxPacketsPerSecond = 800;
constexpr int kReceiveBufferSeconds = 2;
// What the kernel charges a socket for one full-sized datagram (its data
// and the buffer around it).
constexpr int kDatagramChargeBytes = 2304;
constexpr int kWantedReceiveBufferBytes = kMaxPacketsPerSecond * kReceiveBufferSeconds * kDatagramChargeBytes;

// Asks for that receive buffer on the socket; the size the kernel granted
// (as it accounts it), or -1 when it cannot be read.
int EnlargeReceiveBuffer(int descriptor);
