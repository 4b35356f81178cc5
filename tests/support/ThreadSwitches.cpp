#include "ThreadSwitches.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

namespace vexatest {

std::vector<ThreadSwitches> ProcessThreadSwitches(pid_t pid) {
    std::vector<ThreadSwitches> threads;
    const std::string tasks = pid > 0 ? "/proc/" + std::to_string(pid) + "/task" : std::string("/proc/self/task");
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return threads;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + e->d_name;
        ThreadSwitches t;
        std::getline(std::ifstream(task + "/comm"), t.name);
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            std::istringstream words(line);
            std::string key;
            long long value = 0;
            if (words >> key >> value && (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:"))
                t.switches += value;
        }
        threads.push_back(t);
    }
    closedir(dir);
    return threads;
}

}  // namespace vexatest
