/*
 * Replaces files by writing a hidden temporary in the target's folder and renaming it over the
 * target, so a reader sees either the old or the new contents whole, and reads whole files under a
 * size cap. writeFileAtomically can keep an existing regular file's mode and owner, and either
 * fsyncs file and folder before returning or returns a descriptor opened on the file it replaced.
 * removeLeftoverTemporaryFiles deletes temporaries left when a write stops before its rename,
 * matching the same ".<name>.XXXXXX" form. Failures surface as IoError carrying the path and the
 * strerror text.
 */
#include "platform/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"

namespace orvalo {

namespace {

[[noreturn]] void failCreate(const std::filesystem::path& path, int error) {
    throw IoError("Cannot create file \"" + path.string() + "\". " + std::strerror(error));
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // best effort: the rename itself already happened
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Resumes after partial writes and retries EINTR; on any other error it returns false with errno
// still set, which callers read.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

UniqueFd writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t newFileMode,
                             FileModes modes, FileFlush flush) {
    // Made absolute so the folder is never empty: "a.conf" in /srv becomes /srv/a.conf with folder
    // /srv.
    const std::filesystem::path target = std::filesystem::absolute(path);
    const std::filesystem::path folder = target.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) failCreate(target, ec.value());

    mode_t mode = newFileMode;
    struct stat existing {};
    // Only a regular file passes its bits and owner on: a link planted in its place does not.
    const bool exists =
        modes == FileModes::KeepExisting && ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
    if (exists) mode = existing.st_mode & 07777;

    // For /etc/app.conf the temporary is /etc/.app.conf.XXXXXX, its last six characters filled in
    // by mkostemp; sitting in the same folder keeps the rename on one file system.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) failCreate(target, errno);

    int error = 0;
    // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly.
    if (::fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && exists && ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        // Only root may hand a file to another owner; keeping our own is fine.
    }
    if (error == 0 && !writeAll(fd, contents)) error = errno;
    // With BeforeRename the data is on disk before the name points at it, so a crash leaves the
    // old or the new file whole.
    if (error == 0 && flush == FileFlush::BeforeRename && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    // Non-blocking: what lstat saw may have been swapped for a FIFO meanwhile.
    UniqueFd replaced(error == 0 && flush == FileFlush::Later && exists
                          ? ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                          : -1);
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    // On any failure the temporary is removed and the target keeps its old contents.
    if (error != 0) {
        ::unlink(temp.c_str());
        failCreate(target, error);
    }
    if (flush == FileFlush::BeforeRename) syncFolder(folder);
    return replaced;
}

void flushFileToDisk(const std::filesystem::path& path) {
    const std::filesystem::path target = std::filesystem::absolute(path);
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A missing file needs no flush; any other open failure, such as ELOOP for a symbolic link,
    // throws.
    if (fd < 0 && errno == ENOENT) return;
    int error = fd < 0 ? errno : 0;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (fd >= 0) ::close(fd);
    if (error != 0) throw IoError("Cannot flush file \"" + target.string() + "\". " + std::strerror(error));
    syncFolder(target.parent_path());
}

void createPrivateFileIfMissing(const std::filesystem::path& path) {
    // Without O_TRUNC an existing file keeps its contents; failures are ignored.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

std::FILE* openPrivateFileForWriting(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

// With names {"jobs"}, ".jobs.Ab12Cd" (1 + 4 + 1 + 6 characters) is removed, while ".jobs.tmp",
// ".jobs.Ab-2Cd" and directories are kept; a missing folder or a failed removal is ignored.
void removeLeftoverTemporaryFiles(const std::filesystem::path& folder, std::initializer_list<std::string_view> names) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        for (std::string_view name : names) {
            const std::size_t prefix = name.size() + 2;
            if (file.size() != prefix + 6 || file[0] != '.' || file.compare(1, name.size(), name) != 0 ||
                file[name.size() + 1] != '.')
                continue;
            const bool ours = std::all_of(file.begin() + static_cast<std::ptrdiff_t>(prefix), file.end(),
                                          [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
            std::error_code removeError;
            if (ours && !entry.is_directory(removeError)) std::filesystem::remove(entry.path(), removeError);
        }
    }
}

bool readWholeFile(const std::filesystem::path& path, std::string& contents) {
    return readWholeFile(path, contents, contents.max_size(), true);
}

// Returns false only when the file does not exist; a non-regular file, or a symbolic link when
// followLinks is false, throws instead.
bool readWholeFile(const std::filesystem::path& path, std::string& contents, std::size_t maxBytes, bool followLinks) {
    // Without waiting: a FIFO put where a file is expected would block the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw IoError("Cannot open file \"" + path.string() + "\". " + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw IoError("Cannot open file \"" + path.string() + "\". It is not a regular file");
    }
    try {
        readOpenFile(fd, path, contents, maxBytes);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return true;
}

void readOpenFile(int fd, const std::filesystem::path& path, std::string& contents, std::size_t maxBytes) {
    // Stops at maxBytes without error, so a longer file comes back cut to exactly maxBytes bytes.
    contents.clear();
    // Room for the file as it is, at once: growing by doubling would hold up to
    // twice its size (a huge list is refused only once it is read). The bytes are
    // read straight into it: a buffer on the stack would stay resident in the
    // thread's stack for good.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        contents.reserve(std::min(static_cast<std::size_t>(status.st_size), maxBytes) + 1);
    constexpr std::size_t kLeastRoom = 16 * 1024;
    for (;;) {
        const std::size_t have = contents.size();
        if (have >= maxBytes) break;
        // When full it grows by its own size, at least 16 KiB, up to maxBytes: 20000 bytes grow to
        // 40000, and 100 bytes to 16484.
        if (contents.capacity() == have) contents.reserve(std::min(have + std::max(have, kLeastRoom), maxBytes));
        const std::size_t want = std::min(contents.capacity(), maxBytes) - have;
        // The string is sized up so read writes into its own bytes, then cut back to what arrived;
        // a failed read leaves it at have.
        contents.resize(have + want);
        const ssize_t n = ::read(fd, contents.data() + have, want);
        contents.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IoError("Cannot open file \"" + path.string() + "\". " + std::strerror(errno));
        }
        if (n == 0) break;
    }
}

}  // namespace orvalo
