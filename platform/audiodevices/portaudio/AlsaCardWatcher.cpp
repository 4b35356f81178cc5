#include "AlsaCardWatcher.h"

#include <alsa/asoundlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace {
constexpr std::chrono::milliseconds kPollInterval{500};
// The device nodes of the cards: an entry comes and goes with each card.
constexpr const char* kSoundDeviceFolder = "/dev/snd";
constexpr const char* kDeviceFolder = "/dev";
// What changes the card list: nodes that come, go or get their rights.
constexpr uint32_t kDeviceEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
// The device folder itself only matters when the sound folder comes or goes.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
constexpr size_t kEventBufferBytes = 4096;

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

AlsaCardWatcher::~AlsaCardWatcher() {
    stop();
    if (stopDescriptor >= 0 && !worker.joinable()) close(stopDescriptor);
}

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
    if (stopDescriptor < 0) stopDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopDescriptor >= 0) {
        // A stop of an earlier run is not this run's.
        uint64_t pending = 0;
        [[maybe_unused]] const ssize_t drained = read(stopDescriptor, &pending, sizeof pending);
    }
    worker = std::thread([this] { run(); });
}

void AlsaCardWatcher::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    if (stopDescriptor >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stopDescriptor, &one, sizeof one);
    }
    // Called from its own thread (a listener that stops watching): the
    // thread ends by itself and is joined later.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
}

// Sleeps until the device nodes change (inotify), so that an idle program
// is not woken at all; where the folders cannot be watched it looks twice a
// second.
bool AlsaCardWatcher::watchEvents(std::string& last) {
    const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (events < 0) return false;
    if (inotify_add_watch(events, kDeviceFolder, kFolderEvents) < 0) {
        close(events);
        return false;
    }
    inotify_add_watch(events, kSoundDeviceFolder, kDeviceEvents);
    // A card that came while the watches were set up is seen here.
    std::string now = cardList();
    if (now != last) {
        last = now;
        onChange();
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping) break;
        }
        pollfd watched[2] = {{events, POLLIN, 0}, {stopDescriptor, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) continue;
        if (watched[1].revents) break;
        alignas(inotify_event) char buffer[kEventBufferBytes];
        while (read(events, buffer, sizeof buffer) > 0) {
        }
        // The sound folder may have just come: watch it (again).
        inotify_add_watch(events, kSoundDeviceFolder, kDeviceEvents);
        now = cardList();
        if (now != last) {
            last = now;
            onChange();
        }
    }
    close(events);
    return true;
}

void AlsaCardWatcher::run() {
    FolderStamp lastStamp = stampOf(kSoundDeviceFolder);
    std::string last = cardList();
    if (stopDescriptor >= 0 && watchEvents(last)) return;
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        wake.wait_for(guard, kPollInterval, [this] { return stopping; });
        if (stopping) break;
        // Asking ALSA probes every card slot and its configuration: it is
        // asked again only once the cards' device folder changed.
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
