/*
 * Reads system limits on tasks and open descriptors from /proc, /sys and getrlimit, keeping the
 * smallest that applies. The open-descriptor soft limit the process started with is kept in an
 * atomic, set once by the first raiseOpenFileLimit(), so startingOpenFileLimit() can still return
 * it after the limit has been raised.
 */
#include "platform/process_limits.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

#include "base/error.h"
#include "base/text.h"
#include "platform/atomic_file.h"

namespace orvalo {

namespace {

// The file's text, empty when it cannot be read. (No iostreams: the service links
// the C++ library statically and would carry their locale machinery.)
std::string textOf(const std::string& file) {
    std::string text;
    try {
        // Any Error while reading leaves the text empty, so callers fall back to their default.
        readWholeFile(file, text, 65536);
    } catch (const Error&) {
        text.clear();
    }
    return text;
}

std::size_t numberIn(const std::string& file, std::size_t otherwise) {
    const std::optional<std::int64_t> value = parseInteger(trimWhitespace(textOf(file)));
    // Text that parseInteger does not accept, such as an empty string from an unreadable file, or
    // a value of zero or below, gives otherwise.
    return value && *value > 0 ? static_cast<std::size_t>(*value) : otherwise;
}

// pids.max of this process's cgroup: the unified hierarchy's, else the v1 pids controller's.
std::size_t cgroupLimit(std::size_t otherwise) {
    const std::string cgroups = textOf("/proc/self/cgroup");
    std::size_t limit = otherwise;
    // Each line reads id:controllers:path. "0::/user.slice" has no controllers and reads
    // /sys/fs/cgroup/user.slice/pids.max; "5:pids:/a" reads /sys/fs/cgroup/pids/a/pids.max.
    for (std::size_t start = 0; start < cgroups.size();) {
        // A last line without a newline: find gives npos, which min turns into the text's end.
        const std::size_t end = std::min(cgroups.find('\n', start), cgroups.size());
        const std::string line = cgroups.substr(start, end - start);
        start = end + 1;
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) limit = std::min(limit, numberIn("/sys/fs/cgroup" + path + "/pids.max", otherwise));
        else if (controllers == "pids")
            limit = std::min(limit, numberIn("/sys/fs/cgroup/pids" + path + "/pids.max", otherwise));
    }
    return limit;
}

}  // namespace

std::size_t taskLimit() {
    // The largest size_t stands for "no limit found", since every min leaves it in place.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t limit =
        std::min(numberIn("/proc/sys/kernel/threads-max", kNone), numberIn("/proc/sys/kernel/pid_max", kNone));
    rlimit processes{};
    // The kernel does not hold root to its process limit.
    if (::geteuid() != 0 && ::getrlimit(RLIMIT_NPROC, &processes) == 0 && processes.rlim_cur != RLIM_INFINITY)
        limit = std::min(limit, static_cast<std::size_t>(processes.rlim_cur));
    limit = cgroupLimit(limit);
    // When no source gave a number, 32768 is returned.
    return limit == kNone ? 32768 : limit;
}

std::size_t openFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
    // An unlimited soft limit is reported as 65536.
    return files.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<std::size_t>(files.rlim_cur);
}

namespace {
std::atomic<std::size_t> startingSoftLimit{0};
}  // namespace

std::size_t startingOpenFileLimit() {
    const std::size_t soft = startingSoftLimit.load();
    return soft != 0 ? soft : openFileLimit();
}

std::size_t raiseOpenFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
    const std::size_t soft = files.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<std::size_t>(files.rlim_cur);
    std::size_t none = 0;
    // Only the first call stores a value; a later call would otherwise store the limit already
    // raised.
    startingSoftLimit.compare_exchange_strong(none, soft);
    if (files.rlim_cur != files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);  // a refusal leaves the limit it was
    }
    return soft;
}

void setOpenFileLimit(std::size_t soft) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
    // Capped at the hard limit, because a soft limit above it would be refused.
    files.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(soft), files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace orvalo
