/*
 * Converts between UTC wall time and local date-times for a named zone read from a TZif file in
 * the system zone database. The constructor reads the transition times with their UTC offsets and,
 * for version 2 files and later, the POSIX TZ rule in the footer that covers times after the last
 * transition. offsetAt chooses the offset for a UTC second from the table or the rule. local adds
 * that offset and splits the result into calendar fields, and moment inverts this by testing the
 * offsets on either side of a local time. named loads each zone once into a process-wide cache
 * guarded by a mutex.
 */
#include "platform/time_zone.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include "base/mutex.h"
#include <optional>

#include "base/error.h"
#include "platform/atomic_file.h"

namespace orvalo {

namespace {

constexpr const char* kZoneFolder = "/usr/share/zoneinfo/";

// Reads size bytes at `at` as a big-endian number; a 4-byte value is sign-extended, so FF FF FF FF
// gives -1, while 1-byte values give 0 to 255. It throws when the file is too short.
std::int64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    if (at + size > bytes.size()) throw Error("the file ends early");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    if (size == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int year, int month, int day) {
    using namespace std::chrono;
    // For example, 2000-01-01 gives 10957, and 1970-01-01 gives 0.
    return sys_days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                    std::chrono::day{static_cast<unsigned>(day)}}
        .time_since_epoch()
        .count();
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "[+-]hh[:mm[:ss]]" at text's front, in seconds; advances text.
std::optional<int> posixOffset(std::string_view& text) {
    // For example, "-1" gives -3600 and "5:30" gives 19800. Each part takes at most three digits,
    // so transition hours beyond 99 parse, and a part without digits fails the whole offset.
    int sign = 1;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    int total = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != ':') break;
            text.remove_prefix(1);
        }
        int value = 0, digits = 0;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < 3) {
            value = value * 10 + (text.front() - '0');
            text.remove_prefix(1);
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        total += value * (part == 0 ? 3600 : part == 1 ? 60 : 1);
    }
    return sign * total;
}

// A zone abbreviation is either "<...>" (for names like <+03>) or at least three ASCII letters;
// anything shorter, including no name at all, fails.
bool skipName(std::string_view& text) {
    if (!text.empty() && text.front() == '<') {
        const auto end = text.find('>');
        if (end == std::string_view::npos) return false;
        text.remove_prefix(end + 1);
        return true;
    }
    std::size_t n = 0;
    while (n < text.size() && ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= 'a' && text[n] <= 'z'))) ++n;
    text.remove_prefix(n);
    return n >= 3;
}

}  // namespace

// Parses a POSIX TZ string such as "CET-1CEST,M3.5.0,M10.5.0/3". Here standard = 3600 and daylight
// defaults to 7200; the rule starts on the last Sunday of March and ends on the last Sunday of
// October at 03:00 local (seconds 10800). The rule is marked valid only when the whole text has
// been used.
TimeZone::Rule TimeZone::parseRule(std::string_view text) {
    Rule rule;
    if (!skipName(text)) return rule;
    const auto standard = posixOffset(text);
    if (!standard) return rule;
    // POSIX offsets are west-positive, so "-1" (3600 east) is stored as +3600, the sign used for
    // UTC offsets throughout.
    rule.standard = -*standard;  // POSIX counts west of UTC
    rule.daylight = rule.standard;
    if (text.empty()) {
        rule.valid = true;
        return rule;
    }
    if (!skipName(text)) return rule;
    rule.hasDaylight = true;
    // Without an explicit daylight offset, daylight time is one hour ahead of standard.
    rule.daylight = rule.standard + 3600;
    if (!text.empty() && text.front() != ',') {
        const auto daylight = posixOffset(text);
        if (!daylight) return rule;
        rule.daylight = -*daylight;
    }
    // Parses one ",date[/time]" part: Mm.w.d (month, week 1..5 where 5 means last, weekday 0 =
    // Sunday), Jn (1..365, never counting Feb 29), or a bare n (0-based, counting Feb 29).
    const auto when = [&](Rule::When& w) {
        if (text.empty() || text.front() != ',') return false;
        text.remove_prefix(1);
        if (text.empty()) return false;
        const auto number = [&] {
            int value = 0, digits = 0;
            while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < 4) {
                value = value * 10 + (text.front() - '0');
                text.remove_prefix(1);
                ++digits;
            }
            return digits > 0 ? value : -1;
        };
        if (text.front() == 'M') {
            text.remove_prefix(1);
            w.kind = 'M';
            w.month = number();
            if (text.empty() || text.front() != '.') return false;
            text.remove_prefix(1);
            w.week = number();
            if (text.empty() || text.front() != '.') return false;
            text.remove_prefix(1);
            w.weekday = number();
            if (w.month < 1 || w.month > 12 || w.week < 1 || w.week > 5 || w.weekday < 0 || w.weekday > 6) return false;
        } else {
            w.kind = text.front() == 'J' ? 'J' : 'N';
            if (w.kind == 'J') text.remove_prefix(1);
            w.day = number();
            if (w.day < 0 || w.day > 365) return false;
        }
        if (!text.empty() && text.front() == '/') {
            text.remove_prefix(1);
            const auto time = posixOffset(text);
            if (!time) return false;
            w.seconds = *time;
        }
        return true;
    };
    // A zone with daylight time must give both change dates; otherwise the rule stays invalid and
    // offsetAt keeps using the transition table.
    if (!when(rule.start) || !when(rule.end) || !text.empty()) return rule;
    rule.valid = true;
    return rule;
}

// Returns the UTC second of a change in the given year. The date's local time is read in the
// offset in force just before the change, so the start uses standard time and the end uses
// daylight time.
std::int64_t TimeZone::ruleMoment(const Rule::When& w, int year, int offset) {
    std::int64_t days = 0;
    if (w.kind == 'M') {
        const std::int64_t first = daysFromCivil(year, w.month, 1);
        // Gives 0 = Sunday to 6 = Saturday; +11 keeps the value positive for dates before 1970,
        // where first % 7 is negative.
        const int firstWeekday = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
        // For M3.2.0 in 2021, March 1 was a Monday (1), so day = 1 + 6 + 7 = 14, the second
        // Sunday.
        int day = 1 + (w.weekday - firstWeekday + 7) % 7 + (w.week - 1) * 7;
        const int length = static_cast<int>(
            daysFromCivil(w.month == 12 ? year + 1 : year, w.month == 12 ? 1 : w.month + 1, 1) - first);
        while (day > length) day -= 7;
        days = first + day - 1;
    } else if (w.kind == 'J') {
        // Jn skips Feb 29: in a leap year, J60 is March 1, which is day-of-year index 60, hence
        // the extra day.
        days = daysFromCivil(year, 1, 1) + w.day - 1 + (isLeap(year) && w.day >= 60 ? 1 : 0);
    } else {
        days = daysFromCivil(year, 1, 1) + w.day;
    }
    return days * 86400 + w.seconds - offset;
}

// The year is taken from local standard time, using floor division for seconds before 1970, so the
// change dates are those of the local year the moment falls in.
int TimeZone::ruleOffset(std::int64_t seconds) const {
    if (!rule_.hasDaylight) return rule_.standard;
    const int year = static_cast<int>(std::chrono::year_month_day{
        std::chrono::sys_days{
            std::chrono::days{(seconds + rule_.standard) / 86400 - ((seconds + rule_.standard) % 86400 < 0 ? 1 : 0)}}}
                                          .year());
    const std::int64_t start = ruleMoment(rule_.start, year, rule_.standard);
    const std::int64_t end = ruleMoment(rule_.end, year, rule_.daylight);
    // When start comes after end (southern hemisphere), daylight time wraps across the new year:
    // it holds before end or from start on.
    const bool daylight = start < end ? seconds >= start && seconds < end : seconds < end || seconds >= start;
    return daylight ? rule_.daylight : rule_.standard;
}

// A TZif file is a 44-byte header whose six counts start at byte 20, followed by data blocks sized
// by those counts. Any Error inside is rethrown naming the zone.
TimeZone::TimeZone(std::string name, std::string_view tzif) : name_(std::move(name)) {
    try {
        if (tzif.size() < 44 || tzif.substr(0, 4) != "TZif") throw Error("it is no TZif file");
        // Each count is capped at 100000, so the size sums below cannot overflow.
        const auto counts = [&](std::size_t at) {
            std::array<std::int64_t, 6> c{};
            for (std::size_t i = 0; i < 6; ++i) c[i] = bigEndian(tzif, at + 20 + 4 * i, 4);
            for (const std::int64_t n : c)
                if (n < 0 || n > 100'000) throw Error("its counts are out of range");
            return c;  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
        };
        std::array<std::int64_t, 6> c = counts(0);
        std::size_t at = 44;
        std::size_t timeSize = 4;
        if (tzif[4] >= '2') {
            // Skip the 32-bit block to the 64-bit one.
            at += static_cast<std::size_t>(c[3] * 4 + c[3] + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0]);
            if (at + 44 > tzif.size() || tzif.substr(at, 4) != "TZif") throw Error("its second header is missing");
            c = counts(at);
            at += 44;
            timeSize = 8;
        }
        const std::size_t times = at, indices = times + static_cast<std::size_t>(c[3]) * timeSize,
                          types = indices + static_cast<std::size_t>(c[3]);
        if (c[4] == 0) throw Error("it has no local time types");
        std::vector<int> typeOffsets;
        std::vector<bool> typeDst;
        for (std::int64_t i = 0; i < c[4]; ++i) {
            // Each type is 6 bytes: a 4-byte signed UTC offset, then a DST flag byte, then a name
            // index that is not used here.
            typeOffsets.push_back(static_cast<int>(bigEndian(tzif, types + static_cast<std::size_t>(i) * 6, 4)));
            typeDst.push_back(bigEndian(tzif, types + static_cast<std::size_t>(i) * 6 + 4, 1) != 0);
        }
        for (std::int64_t i = 0; i < c[3]; ++i) {
            transitions_.push_back(bigEndian(tzif, times + static_cast<std::size_t>(i) * timeSize, timeSize));
            const auto index = static_cast<std::size_t>(bigEndian(tzif, indices + static_cast<std::size_t>(i), 1));
            if (index >= typeOffsets.size()) throw Error("a transition names no type");
            offsets_.push_back(typeOffsets[index]);
        }
        // Before the first transition: the first standard-time type, else the first.
        firstOffset_ = typeOffsets.front();
        for (std::size_t i = 0; i < typeOffsets.size(); ++i)
            if (!typeDst[i]) {
                firstOffset_ = typeOffsets[i];
                break;
            }
        if (timeSize == 8) {
            // In the 64-bit block, leap records are 12 bytes. After the data comes the footer,
            // "\n<TZ string>\n"; when it is missing or unterminated, rule_ is left as it was.
            const std::size_t footer = types + static_cast<std::size_t>(c[4] * 6 + c[5] + c[2] * 12 + c[1] + c[0]);
            if (footer < tzif.size() && tzif[footer] == '\n') {
                const auto end = tzif.find('\n', footer + 1);
                if (end != std::string_view::npos) rule_ = parseRule(tzif.substr(footer + 1, end - footer - 1));
            }
        }
    } catch (const Error& e) {
        throw Error("The time zone '" + name_ + "' cannot be read: " + e.what());
    }
}

// Before the first transition, or with no transitions, the offset is firstOffset_, unless a valid
// rule exists with no table at all. From the last transition on, a valid rule takes over.
int TimeZone::offsetAt(std::int64_t seconds) const {
    if (transitions_.empty() || seconds < transitions_.front())
        return transitions_.empty() && rule_.valid ? ruleOffset(seconds) : firstOffset_;
    if (seconds >= transitions_.back() && rule_.valid) return ruleOffset(seconds);
    // upper_bound minus one picks the last transition at or before seconds. With transitions {100,
    // 200} and seconds 150, that is index 0; with seconds exactly 200, it is index 1.
    const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), seconds);
    return offsets_[static_cast<std::size_t>(after - transitions_.begin()) - 1];
}

LocalDateTime TimeZone::local(WallTime t) const {
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    std::int64_t seconds = ms / 1000;
    int milli = static_cast<int>(ms % 1000);
    // Makes the split a floor division: -1 ms becomes second -1 with millisecond 999, not second 0
    // with -1.
    if (milli < 0) {
        milli += 1000;
        --seconds;
    }
    const std::int64_t localSeconds = seconds + offsetAt(seconds);
    std::int64_t days = localSeconds / 86400;
    std::int64_t rest = localSeconds % 86400;
    // The same floor split of local seconds into days and time of day, so times before 1970 keep a
    // time of day in 0..86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const year_month_day date{sys_days{std::chrono::days{days}}};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(rest / 3600),
            static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60),
            milli};
}

WallTime TimeZone::moment(const LocalDateTime& t) const {
    // local counts seconds since the epoch as if the local date-time were UTC; subtracting a true
    // offset gives the UTC reading.
    const std::int64_t local = daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    // The offsets a day either side: a local time has at most these two readings.
    const int before = offsetAt(local - 86400), after = offsetAt(local + 86400);
    std::int64_t chosen = local - before;
    const bool firstHolds = offsetAt(local - before) == before;
    const bool secondHolds = offsetAt(local - after) == after;
    // At a fall-back change in CET, 02:30 occurs twice, with offsets 7200 and 3600. Both readings
    // hold, and the smaller UTC value (the earlier, daylight one) is chosen. At a spring-forward
    // change, 02:30 holds under neither offset and becomes 01:30 UTC, that is 03:30 summer time.
    if (firstHolds && secondHolds) chosen = std::min(local - before, local - after);
    else if (secondHolds) chosen = local - after;
    // Neither: a skipped time, moved on by the change (local - before).
    return WallTime{std::chrono::seconds(chosen)} + std::chrono::milliseconds(t.millisecond);
}

// Returns the machine's zone name, checked by loading it through named, or an empty string when
// none is known.
std::string TimeZone::machineZoneName() {
    const auto known = [](std::string name) -> std::string {
        try {
            (void)named(name);
            return name;
        } catch (const Error&) {
            return {};
        }
    };
    // A set TZ decides alone, with a leading ':' stripped; when it names no known zone, the result
    // is empty and the files are not consulted.
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') return known(tz[0] == ':' ? tz + 1 : tz);
    std::string text;
    if (readWholeFile("/etc/timezone", text, 256)) {
        const std::string name = known(text.substr(0, text.find('\n')));
        if (!name.empty()) return name;
    }
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
    const auto at = target.find("zoneinfo/");
    // The zone name is the part of the /etc/localtime link target after "zoneinfo/" (9
    // characters).
    return ec || at == std::string::npos ? std::string() : known(target.substr(at + 9));
}

// The returned reference stays valid for the rest of the process, because entries are only ever
// added to the map. The mutex is held while a zone is read, so concurrent first loads run one
// after another.
const TimeZone& TimeZone::named(std::string_view name) {
    static Mutex mutex;
    // std::less<> lets find take the string_view without building a std::string.
    static std::map<std::string, std::unique_ptr<TimeZone>, std::less<>> zones;
    MutexLock lock(mutex);
    if (const auto found = zones.find(name); found != zones.end()) return *found->second;
    const auto refuse = [&] {
        return Error("There is no time zone '" + std::string(name) + "' on this machine (see " + kZoneFolder + ")");
    };
    // A plain zone name: no path out of the database.
    if (name.empty() || name.size() > 255 || name.front() == '/' || name.find("..") != std::string_view::npos ||
        name.find_first_of(std::string_view("\0\\ \t\n", 5)) != std::string_view::npos)
        throw refuse();
    // The string_view of length 5 includes the NUL byte among the refused characters. A read
    // failure or any Error thrown while reading is reported as an unknown zone; the file is
    // limited to 1 MiB.
    std::string bytes;
    try {
        if (!readWholeFile(std::string(kZoneFolder) + std::string(name), bytes, 1 << 20)) throw refuse();
    } catch (const Error&) {
        throw refuse();
    }
    // A parse error thrown here propagates before emplace, so a broken zone is not cached and is
    // read again on the next call.
    auto zone = std::make_unique<TimeZone>(std::string(name), bytes);
    const TimeZone& made = *zone;
    zones.emplace(std::string(name), std::move(zone));
    return made;
}

}  // namespace orvalo
