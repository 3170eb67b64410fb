// The watch-table row of a file or web event record, as both programs build it when
// they load their list: whether the file is watched for changes and its state now,
// the counters in 10-second ticks. ConvertError when a number field is not one.
#pragma once

#include "eventlist/parsed_event.h"
#include "execution/condition_watcher.h"

#include <vector>

namespace orvalo {

WatchRow watchRowOf(const ParsedEvent& event, LocalMoment now);

// A list loaded anew: each new row whose event had a row of the same definition
// before takes that row's state (what was seen of its file, the files a pattern
// still owes runs, its cycles, pause and next check), so an update forgets nothing
// and restarts no period.
void carryWatchState(std::vector<WatchRow>& rows, const std::vector<WatchRow>& before);

}  // namespace orvalo
