/*
 * Appends log lines with one open, write loop and close per call, renaming the file to ".old"
 * after the write that brings it to the size limit; writeToStandardOutput loops the same way on
 * the standard output.
 */
#include "platform/append_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalo {

int appendToFile(const std::filesystem::path& path, std::string_view text, std::uint64_t rotateBytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    for (std::string_view rest = text; !rest.empty() && error == 0;) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n >= 0) rest.remove_prefix(static_cast<std::size_t>(n));
        else if (errno != EINTR) error = errno;
    }
    struct stat status {};
    // The size is checked after writing: with rotateBytes 1000, a 990-byte file takes a 20-byte
    // line and is then renamed at 1010.
    const bool full =
        error == 0 && ::fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) >= rotateBytes;
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    // The next line begins a new file.
    if (full) ::rename(path.c_str(), (path.string() + ".old").c_str());
    return error;
}

bool writeToStandardOutput(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin.
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace orvalo
