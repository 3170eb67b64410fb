#include "platform/clock_change_watch.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace orvalo {

ClockChangeWatch::ClockChangeWatch(MainLoop& loop, std::filesystem::path localtime, std::chrono::nanoseconds horizon)
    : loop_(loop), localtime_(std::move(localtime)), horizon_(horizon) {
    timerFd_.reset(::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK));
    if (timerFd_) {
        armTimer();
        loop_.watchReadable(timerFd_.get(), [this] { onTimer(); });
    }
    inotifyFd_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (inotifyFd_) {
        // The zone file is usually a symlink that is replaced, so watch its folder.
        const auto folder = localtime_.parent_path();
        if (::inotify_add_watch(inotifyFd_.get(), folder.c_str(),
                                IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_ATTRIB) < 0)
            inotifyFd_.reset();
        else loop_.watchReadable(inotifyFd_.get(), [this] { onZoneFile(); });
    }
}

ClockChangeWatch::~ClockChangeWatch() {
    if (timerFd_) loop_.unwatch(timerFd_.get());
    if (inotifyFd_) loop_.unwatch(inotifyFd_.get());
}

int ClockChangeWatch::subscribe(Listener listener) {
    listeners_.emplace(nextId_, std::move(listener));
    return nextId_++;
}

void ClockChangeWatch::unsubscribe(int id) { listeners_.erase(id); }

void ClockChangeWatch::armTimer() {
    // The timer only exists to be cancelled by a setting of the clock; it must stay
    // armed, so its moment lies ahead of the clock as it is now.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto horizon = std::chrono::duration_cast<std::chrono::seconds>(horizon_);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(horizon_ - horizon);
    itimerspec ahead{};
    ahead.it_value.tv_sec = now.tv_sec + static_cast<time_t>(horizon.count());
    ahead.it_value.tv_nsec = now.tv_nsec + static_cast<long>(rest.count());
    if (ahead.it_value.tv_nsec >= 1'000'000'000) {
        ahead.it_value.tv_nsec -= 1'000'000'000;
        ++ahead.it_value.tv_sec;
    }
    ::timerfd_settime(timerFd_.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &ahead, nullptr);
}

void ClockChangeWatch::onTimer() {
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(timerFd_.get(), &expirations, sizeof expirations);
    if (n < 0 && errno == ECANCELED) {
        armTimer();
        notifyChanged();
    } else if (n > 0) {
        armTimer();  // the horizon was reached: no setting, but watch on
    }
}

void ClockChangeWatch::onZoneFile() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    const std::string name = localtime_.filename().string();
    for (;;) {
        const ssize_t n = ::read(inotifyFd_.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->len > 0 && name == event->name) changed = true;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (changed) notifyChanged();
}

void ClockChangeWatch::notifyChanged() {
    ::tzset();
    // A listener may unsubscribe itself or others while being told.
    std::vector<Listener> listeners;
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
    for (const Listener& listener : listeners) listener();
}

}  // namespace orvalo
