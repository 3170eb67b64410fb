/*
 * Turns a steady-clock deadline into poll timeouts and polls until a descriptor is ready or the
 * deadline has truly passed.
 */
#include "platform/descriptor_wait.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/system_error.h"

namespace orvalo {

int timeoutUntil(Deadline deadline) {
    if (deadline == Deadline::max()) return -1;
    // Rounded up: 1.2 ms left gives 2. A passed deadline gives 0, and the upper bound keeps the
    // count within an int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000'000));
}

int pollUntil(std::span<pollfd> descriptors, Deadline deadline) {
    for (;;) {
        const int ready = ::poll(descriptors.data(), descriptors.size(), timeoutUntil(deadline));
        if (ready >= 0) {
            // A timeout rounded up to whole milliseconds may end a moment early.
            if (ready == 0 && deadline != Deadline::max() && std::chrono::steady_clock::now() < deadline) continue;
            return ready;
        }
        // Any error other than an interrupting signal is raised.
        if (errno != EINTR) throw SystemError(errno);
    }
}

}  // namespace orvalo
