/*
 * Takes an exclusive flock on a lock file in a folder, retrying every 50 ms until patience runs
 * out; the open descriptor is the lock.
 */
#include "platform/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "platform/system_error.h"

namespace orvalo {

bool FolderLock::take(const std::filesystem::path& folder, std::chrono::milliseconds patience, const char* fileName) {
    // A lock already held is dropped first, so one object never holds two.
    release();
    UniqueFd fd(::open((folder / fileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) throw SystemError(errno);
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    // flock has no timed wait; a holder other than a window lets go within moments.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // A zero patience makes a single try; any error other than a busy lock or a signal ends at
        // once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fd_ = std::move(fd);
    return true;
}

void FolderLock::release() { fd_.reset(); }

}  // namespace orvalo
