// A UDP port the driver receives on, and the receive thread that hands
// what arrived to the engine every 10 ms, as the controller's receive
// thread does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class UdpListener {
public:
    // Called with each datagram of 1..16383 bytes; larger ones are dropped.
    using Handler = std::function<void(uint8_t* datagram, int length)>;
    // Asked before each read; while it says no, datagrams wait in the socket.
    using Room = std::function<bool()>;

    UdpListener() = default;
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    // Binds the port on every local IPv4 address; false with a reason.
    bool open(int port, std::string& error);
    // Receives on a socket its owner keeps open until stop (a SIP call's
    // media socket, which also sends).
    void share(int socket);
    // Starts the receive thread: every periodMs it reads all waiting
    // datagrams (with wakeOnData it wakes as soon as one waits), each only
    // when `room` (if given) allows it.
    void start(Handler handler, int periodMs, bool wakeOnData, Room room = {});
    void stop();

    long long datagrams() const { return received.load(); }
    long long oversized() const { return dropped.load(); }
    // Milliseconds of the steady clock when the last datagram came; 0 = none yet.
    long long lastArrivalMs() const { return lastArrival.load(); }

private:
    void run(Handler handler, int periodMs, bool wakeOnData, Room room);
    // False when it stopped for want of room.
    bool drain(const Handler& handler, const Room& room);

    int socketFd = -1;
    bool ownsSocket = true;
    std::atomic<bool> stopping{false};
    std::atomic<long long> received{0};
    std::atomic<long long> dropped{0};
    std::atomic<long long> lastArrival{0};
    std::vector<uint8_t> buffer;  // used by the receive thread only
    std::thread thread;
};

long long SteadyMilliseconds();
