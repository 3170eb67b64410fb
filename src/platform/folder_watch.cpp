/*
 * Keeps one inotify watch per wanted folder in two maps, folder to watch id and back, and turns
 * queued events into folder and file name pairs. watch() brings the maps in line with the wanted
 * set. drain() drops a folder whose watch the kernel ended, so the next watch() call adds it
 * again.
 */
#include "platform/folder_watch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace orvalo {

namespace {

// Whatever may make a watched file appear, change or go.
constexpr std::uint32_t kChanges = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB |
                                   IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

}  // namespace

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

void FolderWatch::watch(const std::set<std::filesystem::path>& folders) {
    if (!fd_) return;
    // Unwanted watches go first; their ids leave folders_, so events still queued for them are
    // skipped in drain().
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (folders.count(it->first) != 0) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(fd_.get(), it->second);
        folders_.erase(it->second);
        it = watches_.erase(it);
    }
    for (const std::filesystem::path& folder : folders) {
        if (watches_.count(folder) != 0) continue;
        const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), kChanges);
        // A folder that failed stays out of watches_, so each later call tries it again.
        if (wd < 0) continue;  // checked by the timer alone
        watches_[folder] = wd;
        folders_[wd] = folder;
    }
}

std::vector<FolderWatch::Change> FolderWatch::drain() {
    std::vector<Change> changes;
    if (!fd_) return changes;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The descriptor is non-blocking: once the queue is empty, read fails with EAGAIN and the
        // loop ends.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto folder = folders_.find(event->wd);
            if (folder == folders_.end()) continue;
            if ((event->mask & IN_IGNORED) != 0) {
                // The folder went (or was unmounted): watched again once it is back.
                watches_.erase(folder->second);
                folders_.erase(folder);
                continue;
            }
            // An event on the folder itself carries no name and is given an empty one.
            changes.push_back({folder->second, event->len > 0 ? std::string(event->name) : std::string()});
        }
    }
    return changes;
}

}  // namespace orvalo
