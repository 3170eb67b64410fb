/*
 * Wraps one epoll descriptor: members are added with the owner's key, removed, and read back
 * without waiting; size counts only the adds and removes the kernel accepted.
 */
#include "platform/descriptor_set.h"

#include <cerrno>
#include <sys/epoll.h>

#include "platform/system_error.h"

namespace orvalo {

DescriptorSet::DescriptorSet() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!epoll_) throw SystemError(errno);
}

void DescriptorSet::add(int fd, std::uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) throw SystemError(errno);
    ++size_;
}

void DescriptorSet::remove(int fd) {
    if (fd >= 0 && ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr) == 0) --size_;
}

std::vector<std::uint64_t> DescriptorSet::ready(int most) {
    std::vector<epoll_event> events(static_cast<std::size_t>(most));
    int n;
    // A zero timeout never blocks; EINTR is retried, and any other failure leaves n negative, so
    // no keys are returned.
    while ((n = ::epoll_wait(epoll_.get(), events.data(), most, 0)) < 0 && errno == EINTR) {
    }
    std::vector<std::uint64_t> keys;
    for (int i = 0; i < n; ++i) keys.push_back(events[static_cast<std::size_t>(i)].data.u64);
    return keys;
}

}  // namespace orvalo
