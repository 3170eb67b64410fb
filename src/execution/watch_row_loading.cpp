/*
 * Builds a watch-table row from a parsed file or web event, and after a reload carries run-time
 * state over from the previous rows. watchRowOf fills the configured fields, converts minute
 * fields to ticks and hashes the fields that define the watch into row.definition. carryWatchState
 * matches rows by id and copies state only when that hash is unchanged.
 */
#include "execution/watch_row_loading.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <unordered_map>

#include "base/text.h"
#include "eventlist/parsed_event.h"
#include "platform/file_status.h"

namespace orvalo {

namespace {

// Saturates out-of-range 64-bit field values at the int limits instead of letting the cast wrap.
int clampedInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

// m minutes as ticks less one: m * 6 - 1.
int ticksLessOne(const FieldNumber& minutes) { return clampedInt(minutes.value() * 6 - 1); }

}  // namespace

WatchRow watchRowOf(const ParsedEvent& event, LocalMoment now) {
    WatchRow row;
    row.id = event.id.value();
    row.filename = event.fileName;
    // A run-while-exists row keeps no baseline. A change row takes the file's present modified
    // moment and size, so only later changes count.
    if (event.runsWhileFileExists()) {
        row.onChange = false;
        row.datetime = now;
        row.size = 0;
    } else {
        row.onChange = true;
        row.datetime = ConditionWatcher::modifiedMoment(row.filename).value_or(now);
        row.size = fileSize(row.filename).value_or(0);
        ConditionWatcher::startFromPresentFiles(row);
    }
    row.enable = event.enabled ? 1 : 0;
    row.stillWatched = 1;
    row.loop = clampedInt(event.fileRunMode.value());
    row.loopNum = clampedInt(event.fileCycles.value());
    if (event.infinity) row.loopNum = -1;
    // Applied after infinity, so with both set loopNum is 1.
    if (event.oneExecution) row.loopNum = 1;
    row.waitNum = 0;
    // Example: 5 minutes gives 5 * 6 - 1 = 29.
    row.waitNumMax = ticksLessOne(event.fileLoopWaitMinutes);
    row.email = clampedInt(event.email.value());
    row.log = clampedInt(event.log.value());
    row.wCheck = ticksLessOne(event.webCheckMinutes);
    row.wCheckCnt = row.wCheck;
    row.wUrl = event.webUrl;
    row.wExist = clampedInt(event.webExist.value());
    row.wStr = event.webText;
    // The NUL separators keep neighbouring fields from running together. Enable, email and log are
    // left out, so toggling them keeps a row's state.
    const std::string definition = row.filename + '\0' + (row.onChange ? "1" : "0") + '\0' + std::to_string(row.loop) +
                                   '\0' + std::to_string(row.loopNum) + '\0' + std::to_string(row.waitNumMax) + '\0' +
                                   std::to_string(row.wCheck) + '\0' + row.wUrl + '\0' + std::to_string(row.wExist) +
                                   '\0' + row.wStr;
    row.definition = std::hash<std::string>{}(definition);
    return row;
}

void carryWatchState(std::vector<WatchRow>& rows, const std::vector<WatchRow>& before) {
    std::unordered_map<long long, const WatchRow*> old;
    // Pointers into before stay valid because before is not changed here. With duplicate ids,
    // emplace keeps the first row.
    for (const WatchRow& row : before) old.emplace(row.id, &row);
    for (WatchRow& row : rows) {
        const auto it = old.find(row.id);
        // A new id, or a changed definition, keeps the fresh state from watchRowOf.
        if (it == old.end() || it->second->definition != row.definition) continue;
        const WatchRow& was = *it->second;
        row.datetime = was.datetime;
        row.size = was.size;
        row.stillWatched = was.stillWatched;
        row.loopNum = was.loopNum;
        row.waitNum = was.waitNum;
        row.wCheckCnt = was.wCheckCnt;
        row.seen = was.seen;
        row.ranFor = was.ranFor;
    }
}

}  // namespace orvalo
