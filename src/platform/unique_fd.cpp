#include "platform/unique_fd.h"

#include <unistd.h>

namespace orvalo {

void UniqueFd::reset(int fd) {
    // close() releases the descriptor even when it reports an error: never retried.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

}  // namespace orvalo
