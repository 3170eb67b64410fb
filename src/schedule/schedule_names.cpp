/*
 * Maps the schedule enumerations to their stored names and back, using each value as an index into
 * a fixed name table. Parsing compares names case-insensitively and reports an unknown name as
 * empty. A value past a table's end is written as its number, which parsing will not accept back.
 */
#include "schedule/schedule_names.h"

#include <array>

#include "base/text.h"

namespace orvalo {

namespace {

// Each position is the enumeration value. Reordering a table changes both the written text and the
// parsed values, and kIndex's order also fixes the weekday arithmetic in the export code.
constexpr std::array<std::string_view, 6> kRecurring = {"srkOneShot", "srkDaily",  "srkWeekly",
                                                        "srkMonthly", "srkYearly", "srkCron"};
constexpr std::array<std::string_view, 4> kEnd = {"sekNone", "sekDate", "sekTriggerCount", "sekDayCount"};
constexpr std::array<std::string_view, 7> kWeekDay = {"swdMonday", "swdTuesday",  "swdWednesday", "swdThursday",
                                                      "swdFriday", "swdSaturday", "swdSunday"};
constexpr std::array<std::string_view, 11> kIndex = {"sikNone",   "sikDay",      "sikWeekDay",   "sikWeekendDay",
                                                     "sikMonday", "sikTuesday",  "sikWednesday", "sikThursday",
                                                     "sikFriday", "sikSaturday", "sikSunday"};

// A value outside the enumeration is shown by its number.
template <std::size_t N>
std::string nameOf(const std::array<std::string_view, N>& names, unsigned value) {
    // Out-of-range values fall back to their decimal number, so an unexpected value is still
    // readable.
    return value < N ? std::string(names[value]) : std::to_string(value);
}

template <typename Enum, std::size_t N>
std::optional<Enum> parse(const std::array<std::string_view, N>& names, std::string_view name) {
    // Linear scan that returns the first case-insensitive match; for example, "SRKDAILY" parses to
    // the second value.
    for (std::size_t i = 0; i < N; ++i)
        if (equalsIgnoreCase(names[i], name)) return static_cast<Enum>(i);
    return std::nullopt;
}

}  // namespace

// The enum is cast to unsigned so that the table index and the range check work on a plain number.
std::string recurringKindName(ScheduleRecurringKind kind) { return nameOf(kRecurring, static_cast<unsigned>(kind)); }
std::string endKindName(ScheduleEndKind kind) { return nameOf(kEnd, static_cast<unsigned>(kind)); }
std::string weekDayName(ScheduleWeekDay day) { return nameOf(kWeekDay, static_cast<unsigned>(day)); }
std::string indexKindName(ScheduleIndexKind kind) { return nameOf(kIndex, static_cast<unsigned>(kind)); }

std::optional<ScheduleRecurringKind> parseRecurringKind(std::string_view name) {
    return parse<ScheduleRecurringKind>(kRecurring, name);
}
std::optional<ScheduleEndKind> parseEndKind(std::string_view name) { return parse<ScheduleEndKind>(kEnd, name); }
std::optional<ScheduleWeekDay> parseWeekDay(std::string_view name) { return parse<ScheduleWeekDay>(kWeekDay, name); }
std::optional<ScheduleIndexKind> parseIndexKind(std::string_view name) {
    return parse<ScheduleIndexKind>(kIndex, name);
}

}  // namespace orvalo
