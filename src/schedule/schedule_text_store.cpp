/*
 * Writes a schedule as CRLF-separated text and reads it back: "# Schedule: ..." headers followed
 * by "Key = value" items, in a fixed order. The groups are Generic and Recurring info, then,
 * except for one-shots, End info and either Cron info or Day frequency with the kind's own group,
 * and finally an optional Options group. Writer only appends. Reader walks the text with one
 * position and demands each header and key in that order, so writing and reading must change
 * together. Value parsers raise ConvertError, ComponentError or ScheduleError. writeSchedule and
 * readSchedule accept only items in an inactive state.
 */
#include "schedule/schedule_text_store.h"

#include <climits>
#include <cstdio>
#include <limits>
#include <optional>

#include "base/text.h"
#include "schedule/schedule_error.h"
#include "schedule/schedule_names.h"
#include "schedule/scheduled_events.h"

namespace orvalo {

namespace {

constexpr std::string_view kGeneric = "# Schedule: Generic";
constexpr std::string_view kRecurInfo = "# Schedule: Recurring info";
constexpr std::string_view kEndInfo = "# Schedule: End info";
constexpr std::string_view kDayFrequency = "# Schedule: Day frequency";
constexpr std::string_view kDailyInfo = "# Schedule: Daily info";
constexpr std::string_view kWeeklyInfo = "# Schedule: Weekly info";
constexpr std::string_view kMonthlyInfo = "# Schedule: Monthly info";
constexpr std::string_view kYearlyInfo = "# Schedule: Yearly info";
// Groups that only newer schedules have; a schedule without them is as before.
constexpr std::string_view kCronInfo = "# Schedule: Cron info";
constexpr std::string_view kOptions = "# Schedule: Options";
constexpr std::string_view kCatchUpKey = "Catch up";
constexpr std::string_view kAtBootKey = "At boot";
constexpr std::string_view kRandomDelayKey = "Random delay";
constexpr std::string_view kTimeZoneKey = "Time zone";

// Item keys in the order PeekItemIndex numbers them, from 1.
constexpr std::string_view kKeys[] = {"Start",
                                      "Recur type",
                                      "End type",
                                      "End count",
                                      "End",
                                      "Frequency start",
                                      "Frequency end",
                                      "Frequency interval",
                                      "Daily every weekday",
                                      "Daily interval",
                                      "Weekly days",
                                      "Weekly interval",
                                      "Monthly day",
                                      "Monthly index type",
                                      "Monthly index",
                                      "Monthly interval",
                                      "Yearly day",
                                      "Yearly month",
                                      "Yearly index type",
                                      "Yearly index",
                                      "Yearly interval"};
// The 1-based positions in kKeys of "Frequency end", "Daily every weekday" and "Daily interval",
// which are compared with peekItemIndex to detect optional items.
constexpr int kFrequencyEndKey = 7;
constexpr int kDailyEveryWeekdayKey = 9;
constexpr int kDailyIntervalKey = 10;

// ---- writing ----

class Writer {
public:
    // Holds a reference, so the string must outlive the Writer.
    explicit Writer(std::string& out) : out_(out) {}
    void header(std::string_view text) { line(text); }
    void item(std::string_view key, std::string_view value) {
        out_ += key;
        out_ += " = ";
        line(value);
    }
    // A stamp becomes two items, key.Date as "YYYY/MM/DD" and key.Time as "hh:nn:ss.zzz"; %.4d
    // zero-pads the year.
    void stamp(std::string_view key, ScheduleStamp stamp) {
        const CalendarDate d = calendarDate(stamp.date);
        char date[16];
        std::snprintf(date, sizeof date, "%.4d/%.2d/%.2d", d.year, d.month, d.day);
        item(std::string(key) + ".Date", date);
        item(std::string(key) + ".Time", time(stamp.time));
    }
    // Hours are taken mod 24, so a value of a day or more loses whole days. Example: 90,061,001 ms
    // (25h 1m 1s 1ms) is written as "01:01:01.001".
    static std::string time(std::int64_t ms) {
        char text[24];
        std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d.%.3d", static_cast<int>(ms / 3'600'000 % 24),
                      static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60),
                      static_cast<int>(ms % 1000));
        return text;
    }

private:
    void line(std::string_view text) {
        out_ += text;
        // CRLF matches the only line end Reader accepts.
        out_ += "\r\n";
    }
    std::string& out_;
};

// Writes the index when there is an index kind and the day otherwise, then the month for yearly
// parts and the interval; readMonthlyPart reads them in that same order.
void writeMonthlyPart(Writer& w, const MonthlySchedule& part, std::string_view prefix, bool yearly) {
    const std::string p(prefix);
    w.item(p + " index type", indexKindName(part.indexKind()));
    if (part.indexKind() != ScheduleIndexKind::None) w.item(p + " index", std::to_string(part.indexValue()));
    else w.item(p + " day", std::to_string(part.day()));
    // Sound only because callers pass the yearly view when yearly is true.
    if (yearly) w.item(p + " month", std::to_string(static_cast<const YearlySchedule&>(part).month()));
    w.item(p + " interval", std::to_string(part.interval()));
}

// ---- reading ----

class Reader {
public:
    // Keeps a view, so the text must outlive the Reader.
    explicit Reader(std::string_view text) : text_(text) {}

    void header(std::string_view expected) {
        // At the end of the text the empty line cannot match, so a missing group throws as a
        // structure error.
        if (!equalsIgnoreCase(nextNonEmptyLine(), expected)) throw ComponentError("Incorrect structure found");
    }

    std::string item(std::string_view key) {
        const auto [foundKey, value] = splitItem(nextNonEmptyLine());
        // A line without "=" has an empty key and fails here unless an empty key was expected.
        if (!equalsIgnoreCase(foundKey, key)) throw ComponentError("Incorrect identifier found");
        return std::string(value);
    }

    // Whether the next line that is not empty is that header; takes it if so.
    bool takeHeader(std::string_view header) {
        // The position is saved first so that a failed check consumes nothing.
        const std::size_t saved = position_;
        if (equalsIgnoreCase(nextNonEmptyLine(), header)) return true;
        position_ = saved;
        return false;
    }

    // The next "Key = value" line, or nothing at the end of the text.
    std::optional<std::pair<std::string, std::string>> nextItem() {
        const std::string_view line = nextNonEmptyLine();
        // nextNonEmptyLine skips blank lines, so an empty result means the text has ended.
        // readOptions depends on this to stop, which means Options must be the last group.
        if (line.empty()) return std::nullopt;
        const auto [key, value] = splitItem(line);
        if (key.empty()) throw ComponentError("Incorrect structure found");
        return std::make_pair(std::string(key), std::string(value));
    }

    // Looks at the next key without consuming it. A ".Date" or ".Time" suffix is dropped, so
    // "Start.Date" gives 1. Unknown keys and the end of text give 0.
    int peekItemIndex() {
        const std::size_t saved = position_;
        std::string_view key = splitItem(nextNonEmptyLine()).first;
        position_ = saved;
        key = key.substr(0, key.find('.'));
        for (std::size_t i = 0; i < std::size(kKeys); ++i)
            if (equalsIgnoreCase(kKeys[i], key)) return static_cast<int>(i) + 1;
        return 0;
    }

private:
    // Trims every character up to and including the space.
    static std::string_view trimControls(std::string_view s) {
        while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
        while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
        return s;
    }
    static std::pair<std::string_view, std::string_view> splitItem(std::string_view line) {
        const auto eq = line.find('=');
        // No "=" yields an empty key and value, which callers treat as a structure error.
        if (eq == std::string_view::npos) return {{}, {}};
        return {trimControls(line.substr(0, eq)), trimControls(line.substr(eq + 1))};
    }
    // Only CR LF ends a line.
    std::string_view nextNonEmptyLine() {
        // Blank lines are skipped. A final line without CRLF runs to the end of the text.
        while (position_ < text_.size()) {
            const auto end = text_.find("\r\n", position_);
            const std::string_view line =
                text_.substr(position_, end == std::string_view::npos ? std::string_view::npos : end - position_);
            position_ = end == std::string_view::npos ? text_.size() : end + 2;
            const std::string_view trimmed = trimControls(line);
            if (!trimmed.empty()) return trimmed;
        }
        return {};
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

[[noreturn]] void notAnInteger(std::string_view text) {
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

std::int64_t integerIn(std::string_view text, std::int64_t low, std::int64_t high) {
    // Both a parse failure and an out-of-range value are reported as "not a valid integer".
    const auto value = parseInteger(text);
    if (!value || *value < low || *value > high) notAnInteger(text);
    return *value;
}

std::uint32_t unsignedValue(std::string_view text) {
    return static_cast<std::uint32_t>(integerIn(text, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t signedValue(std::string_view text) {
    return static_cast<std::int32_t>(
        integerIn(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Characters from..from+count-1 (1-based) of the value, as Pascal's Copy gives them.
std::string_view copy(std::string_view value, std::size_t from, std::size_t count) {
    // A start past the end yields an empty view rather than throwing, and the integer parser then
    // rejects it.
    return from - 1 < value.size() ? value.substr(from - 1, count) : std::string_view();
}

std::int32_t dateValue(std::string_view value) {
    const auto part = [&](std::size_t from, std::size_t count) {
        const std::string_view text = copy(value, from, count);
        return static_cast<int>(integerIn(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    // Year, month and day are read at fixed positions 1, 6 and 9 of "YYYY/MM/DD"; the separators
    // are never checked.
    const int year = part(1, 4), month = part(6, 2), day = part(9, 2);
    try {
        // An impossible date such as 2023/02/30 becomes a ConvertError.
        return dateOf(year, month, day);
    } catch (const OutOfCalendar&) {
        throw ConvertError("Invalid argument to date encode");
    }
}

// A time of day or a duration in milliseconds: "hh:nn:ss.zzz", or a plain number
// when the third character is a digit or the value is shorter than that.
std::int64_t timeValue(std::string_view value) {
    // A value shorter than three characters, or with a digit in third place, is one plain
    // millisecond count; otherwise it is the clock form. Fields are not limited to their clock
    // range, so "00:90:00.000" is read as 5,400,000.
    if (value.size() < 3 || (value[2] >= '0' && value[2] <= '9'))
        return integerIn(value, std::numeric_limits<std::int64_t>::min() / 2,
                         std::numeric_limits<std::int64_t>::max() / 2);
    const auto part = [&](std::size_t from, std::size_t count) {
        return integerIn(copy(value, from, count), -99'999, 99'999);
    };
    // Example: "01:30:00.250" gives 3,600,000 + 1,800,000 + 0 + 250 = 5,400,250.
    return part(1, 2) * 3'600'000 + part(4, 2) * 60'000 + part(7, 2) * 1000 + part(10, 3);
}

std::uint32_t timeOfDay(std::string_view value) {
    const std::int64_t ms = timeValue(value);
    // Unlike stampValue, this accepts values of a day or more, up to the uint32 limit.
    if (ms < 0 || ms > std::numeric_limits<std::uint32_t>::max()) throw ScheduleError(kInvalidTime);
    return static_cast<std::uint32_t>(ms);
}

ScheduleStamp stampValue(Reader& r, std::string_view key) {
    const std::int32_t date = dateValue(r.item(std::string(key) + ".Date"));
    const std::int64_t time = timeValue(r.item(std::string(key) + ".Time"));
    // A stamp holds a time of day; anything else could not be written back.
    if (time < 0 || time >= kMillisecondsPerDay) throw ScheduleError(kInvalidTime);
    return {static_cast<std::int32_t>(time), date};
}

template <typename Enum>
Enum enumValue(std::string_view value, std::optional<Enum> (*parse)(std::string_view)) {
    if (const auto parsed = parse(value)) return *parsed;
    throw ComponentError("Unknown identifier '" + std::string(value) + "'.");
}

bool booleanValue(std::string_view value) {
    if (equalsIgnoreCase(value, "True")) return true;
    if (equalsIgnoreCase(value, "False")) return false;
    throw ComponentError("Unknown identifier '" + std::string(value) + "'.");
}

ScheduleWeekDay weekDayValue(std::string_view name) {
    return enumValue<ScheduleWeekDay>(trimBlanks(name), parseWeekDay);
}

// "swdMonday, swdFriday", "[swdMonday,swdFriday]" or "swdMonday..swdFriday".
ScheduleWeekDays weekDaysValue(std::string_view value) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto comma = value.find(',', start);
        pieces.push_back(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // A bracketed list loses its first character and the last character of its last piece, assumed
    // to be "[" and "]".
    if (!pieces.front().empty() && pieces.front().front() == '[') {
        pieces.front().remove_prefix(1);
        if (!pieces.back().empty()) pieces.back().remove_suffix(1);
    }
    ScheduleWeekDays days = 0;
    for (std::string_view piece : pieces) {
        piece = trimBlanks(piece);
        if (piece.empty()) continue;
        // A range is inclusive in enumeration order, so "swdMonday..swdFriday" sets five days; a
        // reversed range sets none.
        const auto range = piece.find("..");
        if (range == std::string_view::npos) {
            days |= weekDaySet(weekDayValue(piece));
            continue;
        }
        const ScheduleWeekDay first = weekDayValue(piece.substr(0, range));
        const ScheduleWeekDay last = weekDayValue(piece.substr(range + 2));
        for (int day = static_cast<int>(first); day <= static_cast<int>(last); ++day)
            days |= weekDaySet(static_cast<ScheduleWeekDay>(day));
    }
    return days;
}

// part: the schedule's monthly or yearly view (a YearlySchedule when yearly).
void readMonthlyPart(Reader& r, MonthlySchedule&& part, std::string_view prefix, bool yearly) {
    const std::string p(prefix);
    part.setIndexKind(enumValue<ScheduleIndexKind>(r.item(p + " index type"), parseIndexKind));
    // Reads the index only for an index kind and the day otherwise, mirroring writeMonthlyPart.
    if (part.indexKind() != ScheduleIndexKind::None) part.setIndexValue(signedValue(r.item(p + " index")));
    else part.setDay(static_cast<int>(integerIn(r.item(p + " day"), INT_MIN, INT_MAX)));
    if (yearly)
        static_cast<YearlySchedule&>(part).setMonth(
            static_cast<int>(integerIn(r.item(p + " month"), INT_MIN, INT_MAX)));
    part.setInterval(unsignedValue(r.item(p + " interval")));
}

void writeOptions(Writer& w, const ScheduleOptions& options) {
    // With default options the group is left out entirely. Otherwise only the non-default keys are
    // written.
    if (options == ScheduleOptions{}) return;
    w.header(kOptions);
    if (options.catchUp) w.item(kCatchUpKey, "True");
    if (options.atBoot) w.item(kAtBootKey, "True");
    if (options.randomDelaySeconds != 0) w.item(kRandomDelayKey, std::to_string(options.randomDelaySeconds));
    if (!options.timeZone.empty()) w.item(kTimeZoneKey, options.timeZone);
}

ScheduleOptions readOptions(Reader& r) {
    ScheduleOptions options;
    // Reads items up to the end of the text. An unknown key throws, and a random delay above
    // kLongestRandomDelay is rejected as an invalid integer.
    while (const auto item = r.nextItem()) {
        const auto& [key, value] = *item;
        if (equalsIgnoreCase(key, kCatchUpKey)) options.catchUp = booleanValue(value);
        else if (equalsIgnoreCase(key, kAtBootKey)) options.atBoot = booleanValue(value);
        else if (equalsIgnoreCase(key, kRandomDelayKey))
            options.randomDelaySeconds = static_cast<std::uint32_t>(integerIn(value, 0, kLongestRandomDelay));
        else if (equalsIgnoreCase(key, kTimeZoneKey)) options.timeZone = value;
        else throw ComponentError("Unknown identifier '" + key + "'.");
    }
    return options;
}

}  // namespace

std::string scheduleToText(const Schedule& constSchedule) {
    // The parts are views that need a non-const schedule; nothing is changed.
    Schedule& s = const_cast<Schedule&>(constSchedule);
    std::string out;
    Writer w(out);
    w.header(kGeneric);
    w.stamp("Start", s.startDate());
    w.header(kRecurInfo);
    w.item("Recur type", recurringKindName(s.recurringType()));
    // A one-shot stores only its start and kind, plus options.
    if (s.recurringType() == ScheduleRecurringKind::OneShot) {
        writeOptions(w, s.options());
        return out;
    }

    w.header(kEndInfo);
    w.item("End type", endKindName(s.endType()));
    if (s.endType() == ScheduleEndKind::Date) w.stamp("End", s.endDate());
    if (s.endType() == ScheduleEndKind::TriggerCount || s.endType() == ScheduleEndKind::DayCount)
        w.item("End count", std::to_string(s.endCount()));
    if (s.recurringType() == ScheduleRecurringKind::Cron) {
        w.header(kCronInfo);
        w.item("Cron", s.cronText());
        writeOptions(w, s.options());
        return out;
    }

    w.header(kDayFrequency);
    w.item("Frequency start", Writer::time(s.dailyFreq().startTime()));
    // End and interval are written only with a non-zero interval; the reader finds out whether
    // they are present by peeking at the next key.
    if (s.dailyFreq().interval() != 0) {
        w.item("Frequency end", Writer::time(s.dailyFreq().endTime()));
        w.item("Frequency interval", Writer::time(s.dailyFreq().interval()));
    }
    switch (s.recurringType()) {
        case ScheduleRecurringKind::Daily:
            w.header(kDailyInfo);
            // Only one of the two daily keys is written.
            if (s.daily().everyWeekDay()) w.item("Daily every weekday", "True");
            else w.item("Daily interval", std::to_string(s.daily().interval()));
            break;
        case ScheduleRecurringKind::Weekly: {
            w.header(kWeeklyInfo);
            std::string days;
            // Days are listed in enumeration order as "swdMonday, swdFriday", a form that
            // weekDaysValue accepts.
            for (int day = 0; day < 7; ++day) {
                if ((s.weekly().daysOfWeek() & weekDaySet(static_cast<ScheduleWeekDay>(day))) == 0) continue;
                if (!days.empty()) days += ", ";
                days += weekDayName(static_cast<ScheduleWeekDay>(day));
            }
            w.item("Weekly days", days);
            w.item("Weekly interval", std::to_string(s.weekly().interval()));
            break;
        }
        case ScheduleRecurringKind::Monthly:
            w.header(kMonthlyInfo);
            writeMonthlyPart(w, s.monthly(), "Monthly", false);
            break;
        case ScheduleRecurringKind::Yearly:
            w.header(kYearlyInfo);
            writeMonthlyPart(w, s.yearly(), "Yearly", true);
            break;
        default: break;
    }
    writeOptions(w, s.options());
    return out;
}

Schedule scheduleFromText(std::string_view text, const Clock& clock) {
    // Fields are filled in the order they were written; a wrong header or key anywhere throws, and
    // nothing is returned.
    Schedule s(clock);
    Reader r(text);
    r.header(kGeneric);
    s.setStartDate(stampValue(r, "Start"));
    r.header(kRecurInfo);
    s.setRecurringType(enumValue<ScheduleRecurringKind>(r.item("Recur type"), parseRecurringKind));
    // The Options group may follow any kind and is read only if its header comes next.
    const auto withOptions = [&] {
        if (r.takeHeader(kOptions)) s.setOptions(readOptions(r));
        return s;
    };
    if (s.recurringType() == ScheduleRecurringKind::OneShot) return withOptions();

    r.header(kEndInfo);
    s.setEndType(enumValue<ScheduleEndKind>(r.item("End type"), parseEndKind));
    if (s.endType() == ScheduleEndKind::Date) s.setEndDate(stampValue(r, "End"));
    if (s.endType() == ScheduleEndKind::TriggerCount || s.endType() == ScheduleEndKind::DayCount)
        s.setEndCount(unsignedValue(r.item("End count")));
    if (s.recurringType() == ScheduleRecurringKind::Cron) {
        r.header(kCronInfo);
        s.setCron(r.item("Cron"));
        return withOptions();
    }

    r.header(kDayFrequency);
    s.dailyFreq().setStartTime(timeOfDay(r.item("Frequency start")));
    // Only when the next key is "Frequency end" are the end and interval read; otherwise the
    // schedule keeps its defaults.
    if (r.peekItemIndex() == kFrequencyEndKey) {
        s.dailyFreq().setEndTime(timeOfDay(r.item("Frequency end")));
        s.dailyFreq().setInterval(timeOfDay(r.item("Frequency interval")));
    }
    switch (s.recurringType()) {
        case ScheduleRecurringKind::Daily:
            r.header(kDailyInfo);
            // Each daily key is read only if it is the next one, so either, both or neither may
            // appear.
            if (r.peekItemIndex() == kDailyEveryWeekdayKey)
                s.daily().setEveryWeekDay(booleanValue(r.item("Daily every weekday")));
            if (r.peekItemIndex() == kDailyIntervalKey) s.daily().setInterval(unsignedValue(r.item("Daily interval")));
            break;
        case ScheduleRecurringKind::Weekly:
            r.header(kWeeklyInfo);
            s.weekly().setDaysOfWeek(weekDaysValue(r.item("Weekly days")));
            s.weekly().setInterval(unsignedValue(r.item("Weekly interval")));
            break;
        case ScheduleRecurringKind::Monthly:
            r.header(kMonthlyInfo);
            readMonthlyPart(r, s.monthly(), "Monthly", false);
            break;
        case ScheduleRecurringKind::Yearly:
            r.header(kYearlyInfo);
            readMonthlyPart(r, s.yearly(), "Yearly", true);
            break;
        default: break;
    }
    return withOptions();
}

void writeSchedule(const EventCollectionItem& item, std::string& out) {
    const EventItemState state = item.state();
    // Only stopped, paused or ended items may be written out.
    if (state != EventItemState::Stopped && state != EventItemState::Paused && state != EventItemState::Ended)
        throw ComponentError("Schedule is active. Storing of a schedule can only be done on inactive schedules");
    out += scheduleToText(item.schedule());
}

void readSchedule(EventCollectionItem& item, std::string_view text) {
    const EventItemState state = item.state();
    // Reading is stricter than writing: a paused item is refused as well.
    if (state != EventItemState::Stopped && state != EventItemState::Ended)
        throw ComponentError("Schedule is active. Reading a new schedule can only be done on inactive schedules");
    // Built aside and handed over whole, so a failure leaves the old schedule.
    item.setSchedule(scheduleFromText(text, item.schedule().clock()));
}

}  // namespace orvalo
