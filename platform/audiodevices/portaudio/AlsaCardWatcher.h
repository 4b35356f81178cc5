// Watches the ALSA card list by polling and reports each change once. A look
// reads the list from ALSA only when the cards' device folder changed.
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

    std::function<void()> onChange;
    std::thread worker;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
};
