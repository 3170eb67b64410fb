#include "platform/wake_event.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace orvalo {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_) throw SystemError(errno);
}

void WakeEvent::signal() {
    const std::uint64_t one = 1;
    // A full counter is still a signal; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

}  // namespace orvalo
