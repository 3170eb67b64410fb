/*
 * Reads every integer ID from a table and picks the next free ID for each event kind. Time events
 * take the next ID inside the range from 0 up to kMaxTimeEvents, while file and web events take
 * the next ID above all existing IDs and at or beyond their kind's first ID.
 */
#include "eventlist/event_ids.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "eventlist/csv_data_set.h"

namespace orvalo {

std::vector<std::int64_t> eventIds(CsvDataSet& table) {
    std::vector<std::int64_t> ids;
    const int column = table.fieldIndex("ID");
    // Without an ID column the list is empty, so the next-ID functions fall back to their lowest
    // values.
    if (column < 0) return ids;
    // The scan moves the cursor, so the caller's record is restored afterwards.
    const int saved = table.recNo();
    ids.reserve(static_cast<std::size_t>(table.recordCount()));
    // IDs that are not whole numbers are skipped.
    for (table.first(); !table.eof(); table.next())
        if (auto id = parseInteger(table.valueAt(column))) ids.push_back(*id);
    table.moveTo(saved);
    return ids;
}

// Takes one past the highest ID in range, not the first gap: {0, 3} gives 4, and an empty list
// gives 0. IDs below 0 or at kMaxTimeEvents and above are ignored.
std::int64_t nextTimeEventId(const std::vector<std::int64_t>& ids) {
    std::int64_t next = 0;
    for (std::int64_t id : ids)
        if (id >= 0 && id < kMaxTimeEvents) next = std::max(next, id + 1);
    if (next >= kMaxTimeEvents)
        throw Error("The list already holds " + std::to_string(kMaxTimeEvents) +
                    " time events, the most it can hold; no time event can be added");
    return next;
}

namespace {
// The highest of all IDs counts, time events included, and lowest is a floor: {3} gives lowest
// whenever lowest is above 4.
std::int64_t nextIdFrom(const std::vector<std::int64_t>& ids, std::int64_t lowest) {
    std::int64_t highest = std::numeric_limits<std::int64_t>::min();
    for (std::int64_t id : ids) highest = std::max(highest, id);
    // With the highest ID at the int64 maximum, highest + 1 would overflow, so the call raises
    // instead.
    if (highest == std::numeric_limits<std::int64_t>::max())
        throw Error("No event ID is left above " + std::to_string(highest));
    return std::max(ids.empty() ? lowest : highest + 1, lowest);
}
}  // namespace

std::int64_t nextFileEventId(const std::vector<std::int64_t>& ids) { return nextIdFrom(ids, kFirstFileEventId); }
std::int64_t nextWebEventId(const std::vector<std::int64_t>& ids) { return nextIdFrom(ids, kFirstWebEventId); }

// Shown numbered from one: ID 0 proposes Event1.
std::string proposedEventName(std::int64_t id) { return "Event" + std::to_string(id + 1); }

}  // namespace orvalo
