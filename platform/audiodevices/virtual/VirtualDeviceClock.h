// The clock of one virtual device at one rate and buffer size: a thread
// that runs a period of each started stream once per buffer time, the
// input streams before the output streams, as a duplex device's I/O cycle
// does. A device's input and output thus share one clock thread instead of
// waking one each.
// Threads: join/leave from any thread but the clock's own (a callback must
// not stop its stream); the periods run on the clock thread, under its lock.
// Lifetime: shared by the backend and the streams that joined it; the
// thread runs while a stream is joined.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

class VirtualStream;

class VirtualDeviceClock {
public:
    VirtualDeviceClock(double sampleRate, int framesPerBuffer);
    ~VirtualDeviceClock();
    VirtualDeviceClock(const VirtualDeviceClock&) = delete;
    VirtualDeviceClock& operator=(const VirtualDeviceClock&) = delete;

    bool runsAt(double sampleRate, int framesPerBuffer) const { return rate == sampleRate && frames == framesPerBuffer; }
    // The stream's periods run from the next tick on; the first stream
    // starts the thread.
    void join(VirtualStream* stream);
    // Returns once no period of the stream runs or will run; the last stream
    // ends the thread (at its next tick, at most a period later).
    void leave(VirtualStream* stream);

private:
    void run();

    const double rate;
    const int frames;
    std::mutex control;  // serialises join and leave
    std::mutex lock;     // held while the periods run
    std::vector<VirtualStream*> streams;
    bool running = false;
    std::thread thread;
};
