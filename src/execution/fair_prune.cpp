/*
 * Sums each event's bytes, binary-searches the largest common share whose capped totals fit the
 * target, then walks each event's runs newest first and drops every run once that event's running
 * total passes the share.
 */
#include "execution/fair_prune.h"

#include <algorithm>
#include <map>

namespace orvalo {

std::vector<long long> runsBeyondFairShare(const std::vector<SizedRun>& runs, std::int64_t targetBytes) {
    std::map<long long, std::int64_t> totals;
    std::int64_t all = 0;
    for (const SizedRun& r : runs) {
        totals[r.event] += r.bytes;
        all += r.bytes;
    }
    if (all <= targetBytes) return {};
    // The largest share every event may keep with the whole within the target.
    std::int64_t low = 0, high = 0;
    for (const auto& [event, total] : totals) high = std::max(high, total);
    while (low < high) {
        // Rounding up lets low = share end the loop; totals 10 and 2 with target 8 settle at share
        // 6, since 6 + 2 = 8 and 7 + 2 = 9 is over.
        const std::int64_t share = low + (high - low + 1) / 2;
        std::int64_t kept = 0;
        for (const auto& [event, total] : totals) kept += std::min(total, share);
        if (kept <= targetBytes) low = share;
        else high = share - 1;
    }
    std::vector<long long> dropped;
    long long event = 0;
    std::int64_t kept = 0;
    bool first = true;
    for (const SizedRun& r : runs) {
        if (first || r.event != event) {
            event = r.event;
            kept = r.bytes;  // its newest run stays
            first = false;
            continue;
        }
        kept += r.bytes;
        if (kept > low) dropped.push_back(r.run);
    }
    return dropped;
}

}  // namespace orvalo
