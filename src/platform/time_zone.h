// A named time zone of the system's database (/usr/share/zoneinfo, TZif files):
// local calendar time of a moment and the moment of a local time, for a time event
// whose schedule is read in another zone than the machine's. The file's transitions
// are used, and its closing POSIX rule (e.g. "CET-1CEST,M3.5.0,M10.5.0/3") for the
// moments after them. Immutable once read: thread-safe; zones live as long as the
// program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/local_time.h"

namespace orvalo {

class TimeZone {
public:
    // The zone of that name, read once; raises Error "There is no time zone 'X' on
    // this machine (see /usr/share/zoneinfo)" for a name the database lacks, or one
    // that is no plain zone name (an absolute path, "..").
    static const TimeZone& named(std::string_view name);

    // The name of the machine's zone in the database ("Europe/Prague"): TZ when it
    // names one, else /etc/timezone, else where /etc/localtime links to; "" when
    // none says.
    static std::string machineZoneName();

    const std::string& name() const { return name_; }
    LocalDateTime local(WallTime t) const;
    // The moment of a local time: a time a change to daylight saving time repeats is
    // its first pass; one the change skips, the same time of the new offset (as the
    // C library's mktime moves it).
    WallTime moment(const LocalDateTime& t) const;
    // Seconds east of UTC at a moment (Unix seconds).
    int offsetAt(std::int64_t seconds) const;

    // Parses a TZif file's bytes; raises Error for a file that is no TZif.
    TimeZone(std::string name, std::string_view tzif);

private:
    struct Rule {
        bool valid = false;
        int standard = 0;  // seconds east of UTC
        int daylight = 0;
        bool hasDaylight = false;
        // Start and end of daylight saving time: kind 'M' (month, week, weekday),
        // 'J' (day 1-365, no leap day) or 'N' (day 0-365), and the local time of day.
        struct When {
            char kind = 'M';
            int month = 0, week = 0, weekday = 0, day = 0;
            int seconds = 7200;
        } start, end;
    };
    static Rule parseRule(std::string_view text);
    static std::int64_t ruleMoment(const Rule::When& when, int year, int offset);
    int ruleOffset(std::int64_t seconds) const;

    std::string name_;
    std::vector<std::int64_t> transitions_;
    std::vector<int> offsets_;  // in effect from each transition
    int firstOffset_ = 0;       // before the first
    Rule rule_;
};

}  // namespace orvalo
