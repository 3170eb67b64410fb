#include "execution/fair_prune.h"

#include <gtest/gtest.h>

namespace orvalo {
namespace {

// Every event keeps its newest runs up to one share of the bytes: a large event is
// cut back to the share, small ones keep all, and each keeps its newest run.
TEST(FairPrune, EachEventKeepsItsNewestRunsUpToAnEqualShare) {
    const auto runsOf = [](long long event, long long firstRun, int count, std::int64_t bytes) {
        std::vector<SizedRun> runs;
        for (int i = 0; i < count; ++i) runs.push_back({event, firstRun + i, bytes});
        return runs;
    };
    const auto join = [](std::vector<SizedRun> a, const std::vector<SizedRun>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        std::vector<SizedRun> runs;
        std::int64_t target;
        std::vector<long long> dropped;
    } cases[] = {
        {"within the target", join(runsOf(1, 100, 3, 10), runsOf(2, 200, 3, 10)), 60, {}},
        // 1000 bytes of large runs beside 50 of small ones: only the large event pays.
        {"a large event beside a small one",
         join(runsOf(1, 100, 10, 100), runsOf(2, 200, 5, 10)),
         550,
         {105, 106, 107, 108, 109}},
        {"two large events share alike",
         join(runsOf(1, 100, 4, 100), runsOf(2, 200, 4, 100)),
         400,
         {102, 103, 202, 203}},
        {"one event: its newest runs stay", runsOf(1, 100, 5, 100), 250, {102, 103, 104}},
        {"a newest run larger than any share stays", join(runsOf(1, 100, 2, 1000), runsOf(2, 200, 2, 10)), 100, {101}},
    };
    for (const auto& c : cases) EXPECT_EQ(runsBeyondFairShare(c.runs, c.target), c.dropped) << c.name;
}

}  // namespace
}  // namespace orvalo
