#include "platform/orphan_reaper.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/child_process.h"
#include "platform/process_identity.h"

namespace orvalo {

namespace {

// Our children, from each thread's list (an orphan is handed to one of them).
std::vector<pid_t> ourChildren() {
    std::vector<pid_t> children;
    DIR* tasks = ::opendir("/proc/self/task");
    for (const dirent* task; tasks != nullptr && (task = ::readdir(tasks)) != nullptr;) {
        if (task->d_name[0] == '.') continue;
        std::ifstream list("/proc/self/task/" + std::string(task->d_name) + "/children");
        for (pid_t pid; list >> pid;) children.push_back(pid);
    }
    if (tasks != nullptr) ::closedir(tasks);
    return children;
}

}  // namespace

bool becomeChildSubreaper() { return ::getpid() == 1 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

std::size_t reapAdoptedChildren() {
    std::size_t reaped = 0;
    // Under the lock children are started with: one started now is ours before it
    // can be taken for an orphan.
    const OwnChildren own;
    for (const pid_t pid : ourChildren()) {
        if (own.holds(pid) || !processStartTime(pid).empty()) continue;  // ours, or still running
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) ++reaped;
    }
    return reaped;
}

}  // namespace orvalo
