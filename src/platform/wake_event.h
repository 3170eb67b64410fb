// A descriptor one thread can make readable to wake others that poll it (eventfd):
// once signalled it stays readable. Thread-safe.
#pragma once

#include "platform/unique_fd.h"

namespace orvalo {

class WakeEvent {
public:
    // Raises SystemError when none can be made.
    WakeEvent();
    void signal();
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

}  // namespace orvalo
