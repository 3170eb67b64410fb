// Which runs a history kept within a size drops, fairly: every event keeps its
// newest runs up to one share of the bytes, the same share for all, and an event
// under the share keeps all it has. So an event writing large outputs every second
// pays for its own size, and a quiet event beside it keeps its runs. Each event
// keeps its newest run whatever its size. Pure.
#pragma once

#include <cstdint>
#include <vector>

namespace orvalo {

struct SizedRun {
    long long event = 0;
    long long run = 0;
    std::int64_t bytes = 0;
};

// runs: grouped by event, each event's newest first. The runs to drop so that what
// stays holds about targetBytes.
std::vector<long long> runsBeyondFairShare(const std::vector<SizedRun>& runs, std::int64_t targetBytes);

}  // namespace orvalo
