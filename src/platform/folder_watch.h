// Hears of changes to files in a set of folders (inotify): a file made, written
// and closed, moved in or out, removed, or its times set. A folder that cannot be
// watched (missing, no inotify, out of watches) is simply left out: whoever checks
// the files on a timer still sees them there. Not thread-safe; one owner.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace orvalo {

class FolderWatch {
public:
    struct Change {
        std::filesystem::path folder;
        std::string name;  // the file's name in the folder
    };

    // Without inotify, fd() is -1 and nothing is ever heard.
    FolderWatch();
    int fd() const { return fd_.get(); }
    // Watches exactly these folders from now on.
    void watch(const std::set<std::filesystem::path>& folders);
    std::size_t watched() const { return watches_.size(); }
    // What happened since the last call, without waiting; a folder's own removal
    // ends its watch.
    std::vector<Change> drain();

private:
    UniqueFd fd_;
    std::map<std::filesystem::path, int> watches_;
    std::map<int, std::filesystem::path> folders_;
};

}  // namespace orvalo
