/*
 * Answers questions about a path from stat or lstat alone: a regular file's modification time and
 * size, what kind of thing the path names, an identity for noticing changes, and the owner.
 */
#include "platform/file_status.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvalo {

std::optional<LocalDateTime> fileModified(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto modified =
        std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    // The cast down to WallTime's resolution cuts off the finer nanoseconds.
    return toLocalDateTime(std::chrono::time_point_cast<WallTime::duration>(modified));
}

std::optional<std::uint64_t> fileSize(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace orvalo

namespace orvalo {

PathKind pathKind(const std::filesystem::path& path) {
    struct stat st {};
    // A dangling link, or a path that cannot be looked at, counts as Missing.
    if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISREG(st.st_mode)) return PathKind::RegularFile;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path, bool followLinks) {
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    // The modification time in nanoseconds since the epoch: 5 s and 250 ns give 5000000250.
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<uid_t> fileOwner(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Unlike the others, this answers for any kind of file, a folder included.
    return st.st_uid;
}

}  // namespace orvalo
