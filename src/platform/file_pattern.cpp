/*
 * Matches names against shell patterns with fnmatch, and walks a folder, handing each matching
 * regular file's name, modification time and size to a visitor.
 */
#include "platform/file_pattern.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace orvalo {

bool holdsWildcard(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

bool matchesPattern(std::string_view name, std::string_view pattern) {
    return ::fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), FNM_PERIOD) == 0;
}

std::size_t forEachMatchingFile(const std::filesystem::path& folder, std::string_view pattern,
                                const std::function<void(const MatchingFile&)>& visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    const std::string wanted(pattern);
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // DT_UNKNOWN comes from file systems that do not report types; the no-follow stat below
        // decides for those, and it also rejects links.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        if (::fnmatch(wanted.c_str(), entry->d_name, FNM_PERIOD) != 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // Only whole seconds are kept; the nanoseconds are dropped.
        const WallTime modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        visit({entry->d_name, toLocalDateTime(modified), static_cast<std::uint64_t>(st.st_size)});
        ++count;
    }
    ::closedir(dir);
    return count;
}

}  // namespace orvalo
