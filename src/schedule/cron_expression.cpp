/*
 * Turns crontab schedule text into bit sets. An @ name is first replaced by its five-field text.
 * Each of the five words is split into comma items, and each item into a range and an optional
 * step, whose ends are numbers or names checked against that field's FieldRule. field marks one
 * bit per value, indexed by the value itself; toBits copies those bits into the CronExpression's
 * fixed-size bit sets, and weekday 7 is folded into 0 before the copy. Every problem throws Error
 * naming the field.
 */
#include "schedule/cron_expression.h"

#include <array>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace orvalo {

namespace {

// low and high bound the values a field accepts; names[i] is the name of value low + i.
struct FieldRule {
    const char* name;
    int low;
    int high;
    const char* const* names;  // names for low, low + 1, ...; nullptr when none
};

constexpr const char* kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* kWeekdayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// Listed in field order; parseCronSchedule picks each entry by position.
constexpr std::array<FieldRule, 5> kFields = {{{"Minute", 0, 59, nullptr},
                                               {"Hour", 0, 23, nullptr},
                                               {"Day-of-month", 1, 31, nullptr},
                                               {"Month", 1, 12, kMonthNames},
                                               {"Day-of-week", 0, 7, kWeekdayNames}}};

[[noreturn]] void fail(const FieldRule& rule, const std::string& what) {
    throw Error(std::string(rule.name) + " field: " + what);
}

int value(const FieldRule& rule, std::string_view text) {
    // Text is taken as a number only when it holds no space, tab or '+', so " 5" and "+5" are not
    // numbers.
    if (const auto number = parseInteger(text); number && text.find_first_of(" \t+") == std::string_view::npos) {
        if (*number < rule.low || *number > rule.high)
            fail(rule, std::to_string(*number) + " is out of range " + std::to_string(rule.low) + "-" +
                           std::to_string(rule.high));
        return static_cast<int>(*number);
    }
    if (rule.names != nullptr) {
        // Day of week has eight values (0-7) but only seven names, so the count drops by one:
        // "sun" is 0 and "sat" is 6. Names match in any case, so "MAR" in the Month field gives 3.
        const int count = rule.high - rule.low + 1 - (rule.high == 7 ? 1 : 0);
        for (int i = 0; i < count; ++i)
            if (equalsIgnoreCase(text, rule.names[i])) return rule.low + i;
    }
    fail(rule, "'" + printableExcerpt(text) + "' is not a number" + (rule.names != nullptr ? " or a name" : ""));
}

// The values one field names, as bits from rule.low up (7 folded into 0 by the caller).
std::vector<bool> field(const FieldRule& rule, std::string_view text) {
    // One bit per value from 0 to high, so each value is its own index; the bits below low stay
    // false.
    std::vector<bool> bits(static_cast<std::size_t>(rule.high) + 1, false);
    if (text.empty()) fail(rule, "it is empty");
    std::size_t start = 0;
    // The <= lets a trailing comma produce an empty last item, which is then refused.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (item.empty()) fail(rule, "a list has an empty item");
        std::string_view range = item;
        int step = 1;
        if (const std::size_t slash = item.find('/'); slash != std::string_view::npos) {
            range = item.substr(0, slash);
            const auto parsed = parseInteger(item.substr(slash + 1));
            // Debian's cron takes any positive step; one past the range names its first value only.
            if (!parsed || *parsed < 1 || *parsed > 1000 ||
                item.substr(slash + 1).find_first_of(" \t+") != std::string_view::npos)
                fail(rule, "the step in '" + printableExcerpt(item) + "' is not a number from 1 to 1000");
            step = static_cast<int>(*parsed);
        }
        int first = rule.low;
        int last = rule.high == 7 ? 6 : rule.high;  // "*" in day of week is 0-6
        if (range != "*") {
            const std::size_t dash = range.find('-');
            // An item without a dash is a single value. With a dash, both ends must be values, so
            // "5-" is refused.
            first = value(rule, range.substr(0, dash));
            if (dash != std::string_view::npos) last = value(rule, range.substr(dash + 1));
            else if (step == 1) last = first;  // a single value; "5/15" runs from 5 to the end, as "5-59/15"
            // Debian's cron reads a backward range ("10-5") as naming no value at all.
        }
        // Values run from first up to last in steps: "0-10/4" marks 0, 4 and 8. A backward range
        // runs the loop zero times.
        for (int v = first; v <= last; v += step) bits[static_cast<std::size_t>(v)] = true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return bits;
}

template <std::size_t N>
std::bitset<N> toBits(const std::vector<bool>& bits) {
    std::bitset<N> out;
    for (std::size_t i = 0; i < bits.size() && i < N; ++i) out[i] = bits[i];
    return out;
}

// Looks up an @ name in any case; an empty view means no name matched.
std::string_view macro(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kMacros[] = {
        {"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"}, {"@weekly", "0 0 * * 0"},
        {"@daily", "0 0 * * *"},  {"@midnight", "0 0 * * *"}, {"@hourly", "0 * * * *"}};
    for (const auto& [key, expansion] : kMacros)
        if (equalsIgnoreCase(name, key)) return expansion;
    return {};
}

}  // namespace

CronExpression CronExpression::everyMinute() {
    // Parsed once, on the first call; the language makes this initialization thread-safe.
    static const CronExpression every = *parseCronSchedule("* * * * *").expression;
    return every;
}

CronSchedule parseCronSchedule(std::string_view text) {
    text = trimWhitespace(text);
    if (!text.empty() && text.front() == '@') {
        // @reboot gives a schedule with no expression.
        if (equalsIgnoreCase(text, "@reboot")) return {};
        const std::string_view expansion = macro(text);
        if (expansion.empty()) throw Error("'" + printableExcerpt(text) + "' is not a cron @ name");
        text = expansion;
    }
    // After any macro expansion there must be exactly five words.
    const std::vector<std::string_view> parts = splitWords(text);
    if (parts.size() != 5)
        throw Error("A cron expression has five fields; this one has " + std::to_string(parts.size()));
    CronExpression e;
    e.minutes = toBits<60>(field(kFields[0], parts[0]));
    e.hours = toBits<24>(field(kFields[1], parts[1]));
    e.days = toBits<32>(field(kFields[2], parts[2]));
    e.months = toBits<13>(field(kFields[3], parts[3]));
    std::vector<bool> weekdays = field(kFields[4], parts[4]);
    // The day-of-week vector keeps eight bits so that 7 can be read; toBits<7> then drops bit 7.
    if (weekdays[7]) weekdays[0] = true;  // 7 is Sunday too
    e.weekdays = toBits<7>(weekdays);
    e.anyDay = parts[2].front() == '*';
    e.anyWeekday = parts[4].front() == '*';
    return {e};
}

}  // namespace orvalo
