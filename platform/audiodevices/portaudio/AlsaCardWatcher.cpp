#include "AlsaCardWatcher.h"

#include <alsa/asoundlib.h>

#include <sys/stat.h>

#include <chrono>

namespace {
constexpr std::chrono::milliseconds kPollInterval{500};
// The device nodes of the cards: an entry comes and goes with each card.
constexpr const char* kSoundDeviceFolder = "/dev/snd";

// What tells a change of the folder without reading it: whether it exists,
// which it is and when its entries last changed.
struct FolderStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    bool operator==(const FolderStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

FolderStamp stampOf(const char* folder) {
    FolderStamp stamp;
    struct stat st {};
    if (stat(folder, &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.changed = st.st_mtim;
    return stamp;
}
}  // namespace

AlsaCardWatcher::~AlsaCardWatcher() { stop(); }

std::string AlsaCardWatcher::cardList() {
    std::string list;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* id = nullptr;
        list += std::to_string(card) + ":";
        if (snd_card_get_name(card, &id) == 0 && id) {
            list += id;
            free(id);
        }
        list += ";";
    }
    return list;
}

bool AlsaCardWatcher::running() {
    std::lock_guard<std::mutex> guard(lock);
    return worker.joinable() && !stopping;
}

void AlsaCardWatcher::start(std::function<void()> changed) {
    stop();
    if (worker.joinable()) return;
    onChange = std::move(changed);
    std::lock_guard<std::mutex> guard(lock);
    stopping = false;
    worker = std::thread([this] { run(); });
}

void AlsaCardWatcher::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    // Called from its own thread (a listener that stops watching): the
    // thread ends by itself and is joined later.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
}

void AlsaCardWatcher::run() {
    FolderStamp lastStamp = stampOf(kSoundDeviceFolder);
    std::string last = cardList();
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        wake.wait_for(guard, kPollInterval, [this] { return stopping; });
        if (stopping) break;
        // Asking ALSA probes every card slot and its configuration: it is
        // asked again only once the cards' device nodes changed, so that an
        // idle program does not spend its time on the probe.
        const FolderStamp stamp = stampOf(kSoundDeviceFolder);
        if (stamp == lastStamp) continue;
        lastStamp = stamp;
        guard.unlock();
        std::string now = cardList();
        if (now != last) {
            last = now;
            onChange();
        }
        guard.lock();
    }
}
