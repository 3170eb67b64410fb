// The values of a schedule field (minutes, hours, days, months, weekdays) as an
// ascending list, and whether they are evenly spaced: how the exports read a
// field's set.
#pragma once

#include <bitset>
#include <optional>
#include <vector>

namespace orvalo {

// The members of the set from index `from` on, ascending.
template <std::size_t N>
std::vector<int> membersOf(const std::bitset<N>& set, int from) {
    std::vector<int> out;
    for (std::size_t i = static_cast<std::size_t>(from); i < N; ++i)
        if (set[i]) out.push_back(static_cast<int>(i));
    return out;
}

// The common step of an ascending list, 0 for a single value; nullopt when uneven.
inline std::optional<int> evenStep(const std::vector<int>& values) {
    if (values.size() < 2) return 0;
    const int step = values[1] - values[0];
    for (std::size_t i = 2; i < values.size(); ++i)
        if (values[i] - values[i - 1] != step) return std::nullopt;
    return step;
}

}  // namespace orvalo
