// A time event's schedule: a start moment, a recurrence (one shot, daily, weekly,
// monthly, yearly), the times of day at which a recurring event fires on each of
// its days, and an end condition; and the next-trigger computation, which counts
// the triggers it hands out. No I/O, no threads, no lock: one thread at a time.
// Invalid writes raise ScheduleError with the exact message; the next-trigger
// operations never raise on valid settings and return the empty stamp when there
// is no further trigger (also when the calendar ends at 9999-12-31).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/time_zone.h"
#include "schedule/cron_expression.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

// Cron fires at the moments of a cron expression instead of a calendar recurrence.
// The schedule text stores each kind by its own name (schedule_names.h).
enum class ScheduleRecurringKind : std::uint8_t { OneShot = 0, Daily, Weekly, Monthly, Yearly, Cron };
enum class ScheduleEndKind : std::uint8_t { None = 0, Date, TriggerCount, DayCount };
enum class ScheduleWeekDay : std::uint8_t { Monday = 0, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday };
// A set of ScheduleWeekDay: bit i stands for the day of ordinal i.
using ScheduleWeekDays = std::uint8_t;
constexpr ScheduleWeekDays weekDaySet(ScheduleWeekDay day) {
    return static_cast<ScheduleWeekDays>(1u << static_cast<unsigned>(day));
}
// Which day of the month: the nth day, weekday, weekend day, or nth Monday ... Sunday.
enum class ScheduleIndexKind : std::uint8_t {
    None = 0,
    Day,
    WeekDay,
    WeekendDay,
    Monday,
    Tuesday,
    Wednesday,
    Thursday,
    Friday,
    Saturday,
    Sunday
};

class Schedule;

// How a time event runs besides its moments. The defaults change nothing.
struct ScheduleOptions {
    // Runs once when a start finds that it missed occurrences while nothing ran it.
    bool catchUp = false;
    // Runs once when the service first starts after the machine booted.
    bool atBoot = false;
    // Each run starts up to this many seconds after its moment, drawn anew per run.
    std::uint32_t randomDelaySeconds = 0;
    // The zone its moments are read in (a name of /usr/share/zoneinfo); empty: the
    // machine's.
    std::string timeZone;
    bool operator==(const ScheduleOptions&) const = default;
};
inline constexpr std::uint32_t kLongestRandomDelay = 86'400;

// Fields shared in shape by the monthly and the yearly part.
struct ScheduleMonthlyFields {
    ScheduleIndexKind indexKind = ScheduleIndexKind::None;
    std::int32_t indexValue = 1;
    int day = 1;
    std::uint32_t interval = 1;
    int month = 1;  // yearly only
};

// The times of day at which a recurring schedule fires: StartTime, StartTime +
// Interval, ... up to EndTime, all in milliseconds since midnight.
class DailyFreq {
public:
    explicit DailyFreq(Schedule& owner) : s_(&owner) {}
    std::uint32_t startTime() const;
    std::uint32_t endTime() const;
    std::uint32_t interval() const;
    void setStartTime(std::uint32_t value);
    void setEndTime(std::uint32_t value);
    void setInterval(std::uint32_t value);  // 0: once a day, at StartTime

private:
    Schedule* s_;
};

// The recurrence parts check on every access that the schedule's recurring type is
// the kind they serve, and raise ScheduleError otherwise.
class DailySchedule {
public:
    explicit DailySchedule(Schedule& owner) : s_(&owner) {}
    bool everyWeekDay() const;
    std::uint32_t interval() const;  // 0 while everyWeekDay
    void setEveryWeekDay(bool value);
    void setInterval(std::uint32_t days);  // also clears everyWeekDay

private:
    Schedule* s_;
};

class WeeklySchedule {
public:
    explicit WeeklySchedule(Schedule& owner) : s_(&owner) {}
    ScheduleWeekDays daysOfWeek() const;
    std::uint32_t interval() const;
    void setDaysOfWeek(ScheduleWeekDays days);
    void setInterval(std::uint32_t weeks);

private:
    Schedule* s_;
};

class MonthlySchedule {
public:
    explicit MonthlySchedule(Schedule& owner) : MonthlySchedule(owner, ScheduleRecurringKind::Monthly) {}
    ScheduleIndexKind indexKind() const;
    std::int32_t indexValue() const;
    int day() const;
    std::uint32_t interval() const;
    void setIndexKind(ScheduleIndexKind kind);
    void setIndexValue(std::int32_t value);
    void setDay(int day);
    void setInterval(std::uint32_t interval);

protected:
    MonthlySchedule(Schedule& owner, ScheduleRecurringKind kind) : s_(&owner), kind_(kind) {}
    // The owner's monthly or yearly fields, after the kind check.
    ScheduleMonthlyFields& fields() const;
    Schedule* s_;
    ScheduleRecurringKind kind_;
};

class YearlySchedule : public MonthlySchedule {
public:
    explicit YearlySchedule(Schedule& owner) : MonthlySchedule(owner, ScheduleRecurringKind::Yearly) {}
    int month() const;
    void setMonth(int month);
};

class Schedule {
public:
    // A new schedule starts now (cut to whole seconds), as a one shot without end.
    explicit Schedule(const Clock& clock = SystemClock::instance());

    ScheduleStamp startDate() const { return startDate_; }
    ScheduleRecurringKind recurringType() const { return recurringType_; }
    ScheduleEndKind endType() const { return endType_; }
    ScheduleStamp endDate() const { return endDate_; }
    std::uint32_t endCount() const { return endCount_; }
    // Stored as given; counters untouched.
    void setStartDate(ScheduleStamp value) { startDate_ = value; }
    void setRecurringType(ScheduleRecurringKind value) { recurringType_ = value; }
    void setEndType(ScheduleEndKind value) { endType_ = value; }
    void setEndDate(ScheduleStamp value) { endDate_ = value; }
    void setEndCount(std::uint32_t value) { endCount_ = value; }

    std::uint32_t triggerCount() const { return triggerCount_; }
    std::uint32_t dayCount() const { return dayCount_; }
    ScheduleStamp lastTriggered() const { return lastTriggered_; }
    void restoreState(ScheduleStamp lastTriggered, std::uint32_t triggerCount, std::uint32_t dayCount);
    void clearCounters();
    // Whether both describe the same triggers: every setting that the recurring type
    // and the end type use is equal (the counters are not compared).
    bool sameSettings(const Schedule& other) const;
    const Clock& clock() const { return *clock_; }

    // The cron expression of a cron schedule, as the user wrote it. setCron
    // raises ScheduleError with what is wrong in the text and keeps the old one.
    const std::string& cronText() const { return cronText_; }
    const CronExpression& cron() const { return cron_; }
    void setCron(std::string_view text);
    // A cron schedule of "@reboot" (in any letter case): no moment, runs at boot only.
    bool bootOnly() const { return recurringType_ == ScheduleRecurringKind::Cron && cronAtReboot_; }

    const ScheduleOptions& options() const { return options_; }
    // ScheduleError for a random delay over a day or a time zone the machine lacks.
    void setOptions(const ScheduleOptions& options);
    // The zone of options().timeZone; nullptr for the machine's.
    const TimeZone* zone() const { return zone_; }

    DailyFreq dailyFreq() { return DailyFreq(*this); }
    DailySchedule daily() { return DailySchedule(*this); }
    WeeklySchedule weekly() { return WeeklySchedule(*this); }
    MonthlySchedule monthly() { return MonthlySchedule(*this); }
    YearlySchedule yearly() { return YearlySchedule(*this); }

    // The trigger after the last one: stepFrom(lastTriggered()).
    ScheduleStamp nextTrigger();
    // countMissed false: stepFrom(from). countMissed true: every trigger from the last
    // one up to from is handed out and counted, and the first at or after from is
    // returned. The cost grows with the number of valid days skipped, not with the
    // number of triggers.
    ScheduleStamp nextTriggerFrom(ScheduleStamp from, bool countMissed);
    ScheduleStamp nextTriggerFromNow(bool countMissed);
    // The next trigger once an item has fired with its zone's local time at
    // localNow: the first after that moment. Every trigger up to it is passed over:
    // a fire just after a skipped hour is also the fire of the new time, so an
    // every-minute job runs once at the change, not twice.
    ScheduleStamp nextTriggerAfterFire(ScheduleStamp localNow, bool countMissed);
    ScheduleStamp nextTriggerAfterFireNow(bool countMissed);
    // The same walk as nextTriggerFrom(from, true), one stepFrom per trigger: the
    // reference the fast walk is tested and measured against.
    ScheduleStamp nextTriggerFromByWalk(ScheduleStamp from);

    // Building blocks of the computation, public so they can be tested one by one.
    // The day of the month a monthly or yearly schedule fires on in that month.
    int targetDay(int year, int month) const;
    // The first time on the day-frequency grid after from's time, on from's date.
    ScheduleStamp nextTimeOfDay(ScheduleStamp from) const;
    // Moves the date forward to the first valid date not before it; keeps the time.
    void alignToValidDate(ScheduleStamp& stamp) const;
    // The first valid date after from's date (or from it, when it is not valid).
    ScheduleStamp nextValidDate(ScheduleStamp from) const;
    // Hands out and counts one trigger after fromEvent, or returns the empty stamp.
    ScheduleStamp stepFrom(ScheduleStamp fromEvent);

private:
    friend class DailyFreq;
    friend class DailySchedule;
    friend class WeeklySchedule;
    friend class MonthlySchedule;
    friend class YearlySchedule;

    void checkKind(ScheduleRecurringKind part) const;
    ScheduleStamp computeStep(ScheduleStamp from) const;
    // The first moment of the cron expression after from, or the empty stamp.
    ScheduleStamp nextCronMoment(ScheduleStamp from) const;
    bool endConditionStops(ScheduleStamp result, ScheduleStamp from) const;
    void count(ScheduleStamp result, ScheduleStamp from);
    ScheduleStamp walkFast(ScheduleStamp from);
    // walkFast for cron schedules: whole days between are counted at once.
    ScheduleStamp walkCron(ScheduleStamp target);
    // Counts whole valid days after dayEnd (the last trigger of its day) at once;
    // returns how many.
    std::int64_t skipFullDays(ScheduleStamp dayEnd, ScheduleStamp target, std::int64_t perDay);

    const Clock* clock_;
    ScheduleStamp startDate_;
    ScheduleRecurringKind recurringType_ = ScheduleRecurringKind::OneShot;
    ScheduleEndKind endType_ = ScheduleEndKind::None;
    ScheduleStamp endDate_{0, 0};
    std::uint32_t endCount_ = 0;
    std::uint32_t triggerCount_ = 0;
    std::uint32_t dayCount_ = 0;
    ScheduleStamp lastTriggered_{0, 0};

    struct Freq {
        std::uint32_t startTime = 0;
        std::uint32_t endTime = kMillisecondsPerDay - 1;
        std::uint32_t interval = 500;
    } freq_;
    struct Daily {
        bool everyWeekDay = true;
        std::uint32_t interval = 1;
    } daily_;
    struct Weekly {
        ScheduleWeekDays days = weekDaySet(ScheduleWeekDay::Monday);
        std::uint32_t interval = 1;
    } weekly_;
    ScheduleMonthlyFields monthly_;
    ScheduleMonthlyFields yearly_;
    std::string cronText_ = "* * * * *";
    CronExpression cron_ = CronExpression::everyMinute();
    bool cronAtReboot_ = false;
    ScheduleOptions options_;
    const TimeZone* zone_ = nullptr;
    const ScheduleMonthlyFields& calendarPart() const {
        return recurringType_ == ScheduleRecurringKind::Yearly ? yearly_ : monthly_;
    }
};

}  // namespace orvalo
