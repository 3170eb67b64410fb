// A set of descriptors to wait on together (epoll): one descriptor, readable when
// any member is, so a loop follows thousands of keepers and helpers by watching one
// (Ninja's SubprocessSet, with epoll instead of ppoll). Members carry a key of the
// owner's; ready() says which are ready without waiting. One thread owns a set.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/unique_fd.h"

namespace orvalo {

class DescriptorSet {
public:
    // Raises SystemError when none can be made.
    DescriptorSet();
    DescriptorSet(const DescriptorSet&) = delete;
    DescriptorSet& operator=(const DescriptorSet&) = delete;

    // Readable while a member is ready.
    int fd() const { return epoll_.get(); }
    // Adds fd, reported as key when it is readable (or hung up). SystemError when
    // it cannot be added.
    void add(int fd, std::uint64_t key);
    // Removes fd; one that is not a member, or already closed, is passed over.
    void remove(int fd);
    // The keys of the members ready now, at most `most`.
    std::vector<std::uint64_t> ready(int most = 256);
    std::size_t size() const { return size_; }

private:
    UniqueFd epoll_;
    std::size_t size_ = 0;
};

}  // namespace orvalo
