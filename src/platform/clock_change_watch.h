// Tells its listeners, on the main loop's thread, that the wall clock was set or the
// time zone changed. A timerfd armed with TFD_TIMER_CANCEL_ON_SET sees every setting
// of CLOCK_REALTIME; an inotify watch on /etc/localtime sees time-zone changes,
// which leave the clock alone. The timer is armed a horizon ahead of now and armed
// again whenever it expires, so it keeps watching in any year (a fixed moment
// would pass, in 2038 for a 32-bit one, and leave the watch blind). Owned and used
// on the main loop's thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/main_loop.h"
#include "platform/unique_fd.h"

namespace orvalo {

class ClockChangeWatch {
public:
    using Listener = std::function<void()>;

    static constexpr std::chrono::hours kHorizon{24 * 365};

    explicit ClockChangeWatch(MainLoop& loop, std::filesystem::path localtime = "/etc/localtime",
                              std::chrono::nanoseconds horizon = kHorizon);
    ~ClockChangeWatch();
    ClockChangeWatch(const ClockChangeWatch&) = delete;
    ClockChangeWatch& operator=(const ClockChangeWatch&) = delete;

    int subscribe(Listener listener);
    void unsubscribe(int id);

    // Re-reads the time zone and tells every listener; called by the watch itself.
    void notifyChanged();

private:
    void armTimer();
    void onTimer();
    void onZoneFile();

    MainLoop& loop_;
    std::filesystem::path localtime_;
    std::chrono::nanoseconds horizon_;
    UniqueFd timerFd_;
    UniqueFd inotifyFd_;
    std::map<int, Listener> listeners_;
    int nextId_ = 1;
};

}  // namespace orvalo
