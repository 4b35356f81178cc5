// Watches the ALSA card list and reports each change once. It sleeps until
// the cards' device nodes change (inotify on /dev and /dev/snd); where they
// cannot be watched it looks twice a second and asks ALSA only when the
// device folder changed.
// Threads: start/stop from the owner's thread; the change callback on the
// watcher's thread. Lifetime: owned by the backend; stop() joins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class AlsaCardWatcher {
public:
    AlsaCardWatcher() = default;
    ~AlsaCardWatcher();
    AlsaCardWatcher(const AlsaCardWatcher&) = delete;
    AlsaCardWatcher& operator=(const AlsaCardWatcher&) = delete;

    // Calls `changed` on the watcher's thread whenever the card list differs
    // from the last look.
    void start(std::function<void()> changed);
    void stop();
    bool running();

    // The present cards as one text ("index:id;" each).
    static std::string cardList();

private:
    void run();
    // The inotify loop; false when the folders cannot be watched.
    bool watchEvents(std::string& last);

    std::function<void()> onChange;
    std::thread worker;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    // Written by stop() to wake the inotify loop.
    int stopDescriptor = -1;
};
