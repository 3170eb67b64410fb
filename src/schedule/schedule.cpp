/*
 * Implements the validating setters of the schedule's part views, the settings comparison and the
 * one-trigger step. The views (DailyFreq, DailySchedule, WeeklySchedule, MonthlySchedule,
 * YearlySchedule) hold only a pointer to their Schedule and read and write its fields directly, so
 * a view must not outlive its schedule. A step runs stepFrom → computeStep → endConditionStops →
 * count: computeStep finds the candidate through nextTimeOfDay, nextValidDate and alignToValidDate
 * (or nextCronMoment), and count then advances triggerCount_, dayCount_ and lastTriggered_. Date
 * arithmetic raises OutOfCalendar past the calendar's range, and computeStep turns that into the
 * empty stamp.
 */
#include "schedule/schedule.h"

#include <climits>
#include <string>

#include "schedule/calendar.h"
#include "schedule/schedule_error.h"
#include "schedule/schedule_names.h"

namespace orvalo {

namespace {

[[noreturn]] void fail(const char* message) { throw ScheduleError(message); }

// Valid times of day run from 0 to kDayMs - 1; every DailyFreq setter rejects kDayMs and above.
constexpr std::uint32_t kDayMs = static_cast<std::uint32_t>(kMillisecondsPerDay);

// Pascal-style remainder (sign of the dividend), as the alignment rules use it.
std::int64_t truncatedRemainder(std::int64_t a, std::int64_t b) { return a % b; }

// Every date the alignment produces passes through here, so a date outside kFirstDate .. kLastDate
// surfaces as OutOfCalendar rather than as a wrapped int32.
std::int32_t checkedDate(std::int64_t date) {
    if (date < kFirstDate || date > kLastDate) throw OutOfCalendar();
    return static_cast<std::int32_t>(date);
}

// Adds months to (year, month), carrying whole years; OutOfCalendar past 9999.
void addMonths(std::int64_t& year, std::int64_t& month, std::int64_t months) {
    // Counts months from year 0. Example: year 2024, month 11, plus 3 months gives index 24301, so
    // year 2025 and month 2.
    const std::int64_t index = year * 12 + (month - 1) + months;
    year = index / 12;
    month = index % 12 + 1;
    // The year is checked after the carry, so a month added past December 9999 raises too.
    if (year > 9999) throw OutOfCalendar();
}

}  // namespace

// ---- day frequency ----

std::uint32_t DailyFreq::startTime() const { return s_->freq_.startTime; }
std::uint32_t DailyFreq::endTime() const { return s_->freq_.endTime; }
std::uint32_t DailyFreq::interval() const { return s_->freq_.interval; }

// An unchanged value returns before the range check.
void DailyFreq::setStartTime(std::uint32_t value) {
    auto& f = s_->freq_;
    if (value == f.startTime) return;
    if (value >= kDayMs) fail(kInvalidTime);
    f.startTime = value;
    // Pushing the end time up keeps start <= end. Example: start 0 and end 3'600'000; setting
    // start to 7'200'000 moves the end to 7'200'000.
    if (f.endTime < value) f.endTime = value;
}

void DailyFreq::setEndTime(std::uint32_t value) {
    auto& f = s_->freq_;
    if (value == f.endTime) return;
    // This check comes before the range check, so a too-early end reports the ordering message.
    if (value < f.startTime) fail("End time can not be before start time");
    if (value >= kDayMs) fail(kInvalidTime);
    f.endTime = value;
}

void DailyFreq::setInterval(std::uint32_t value) {
    auto& f = s_->freq_;
    if (value == f.interval) return;
    if (value >= kDayMs) fail(kInvalidTime);
    // Zero collapses the grid to one time. With end = start and interval 1, nextTimeOfDay returns
    // start, and the next point (start + 1) is past the end, so the day ends.
    if (value == 0) {
        f.endTime = f.startTime;
        f.interval = 1;
        return;
    }
    f.interval = value;
}

// ---- recurrence parts ----

void Schedule::checkKind(ScheduleRecurringKind part) const {
    // Every recurrence-part accessor starts with this check, so reading, say, weekly() on a daily
    // schedule raises instead of returning stale fields.
    if (recurringType_ != part)
        throw ScheduleError("The " + recurringKindName(part) + " settings do not apply to a schedule of type " +
                            recurringKindName(recurringType_));
}

bool DailySchedule::everyWeekDay() const {
    s_->checkKind(ScheduleRecurringKind::Daily);
    return s_->daily_.everyWeekDay;
}

std::uint32_t DailySchedule::interval() const {
    s_->checkKind(ScheduleRecurringKind::Daily);
    // The stored interval survives while everyWeekDay is set, but it is reported as 0.
    return s_->daily_.everyWeekDay ? 0 : s_->daily_.interval;
}

void DailySchedule::setEveryWeekDay(bool value) {
    s_->checkKind(ScheduleRecurringKind::Daily);
    s_->daily_.everyWeekDay = value;
}

void DailySchedule::setInterval(std::uint32_t days) {
    s_->checkKind(ScheduleRecurringKind::Daily);
    if (days == 0) fail("Interval should be larger than 0");
    // Setting an interval switches the schedule from weekdays-only to every n days.
    s_->daily_.everyWeekDay = false;
    s_->daily_.interval = days;
}

ScheduleWeekDays WeeklySchedule::daysOfWeek() const {
    s_->checkKind(ScheduleRecurringKind::Weekly);
    return s_->weekly_.days;
}

std::uint32_t WeeklySchedule::interval() const {
    s_->checkKind(ScheduleRecurringKind::Weekly);
    return s_->weekly_.interval;
}

void WeeklySchedule::setDaysOfWeek(ScheduleWeekDays days) {
    s_->checkKind(ScheduleRecurringKind::Weekly);
    // Only the seven weekday bits count; a set without any of them is empty.
    days &= 0x7F;
    if (days == 0) fail("At least one day of the week should be specified");
    s_->weekly_.days = days;
}

void WeeklySchedule::setInterval(std::uint32_t weeks) {
    s_->checkKind(ScheduleRecurringKind::Weekly);
    if (weeks == 0) fail("Interval should be larger than 0");
    s_->weekly_.interval = weeks;
}

// kind_ picks the yearly or the monthly fields. checkKind raises when the schedule's type is not
// kind_, so a monthly view on a yearly schedule fails.
ScheduleMonthlyFields& MonthlySchedule::fields() const {
    s_->checkKind(kind_);
    return kind_ == ScheduleRecurringKind::Yearly ? s_->yearly_ : s_->monthly_;
}

ScheduleIndexKind MonthlySchedule::indexKind() const { return fields().indexKind; }

std::int32_t MonthlySchedule::indexValue() const {
    const auto& f = fields();
    // IndexValue has meaning only for Day .. Sunday; None uses the day field instead.
    if (f.indexKind < ScheduleIndexKind::Day || f.indexKind > ScheduleIndexKind::Sunday)
        fail("Property IndexValue not supported for current IndexKind");
    return f.indexValue;
}

int MonthlySchedule::day() const { return fields().day; }
std::uint32_t MonthlySchedule::interval() const { return fields().interval; }

void MonthlySchedule::setIndexKind(ScheduleIndexKind kind) {
    auto& f = fields();
    // The enum is a uint8, so any cast value can arrive here; anything past Sunday is rejected.
    if (kind > ScheduleIndexKind::Sunday)
        throw ScheduleError("IndexKind " + std::to_string(static_cast<unsigned>(kind)) +
                            " is not one of sikNone .. sikSunday");
    f.indexKind = kind;
}

void MonthlySchedule::setIndexValue(std::int32_t value) {
    auto& f = fields();
    if (f.indexKind < ScheduleIndexKind::Day || f.indexKind > ScheduleIndexKind::Sunday)
        fail("Property IndexValue not supported for current IndexKind");
    if (value == 0) fail("IndexValue can not be 0");
    f.indexValue = value;
}

void MonthlySchedule::setDay(int day) {
    auto& f = fields();
    // Day applies only when IndexKind is None; targetDay ignores it otherwise.
    if (f.indexKind != ScheduleIndexKind::None) fail("Property Day not supported for current IndexKind");
    if (day < 1 || day > 31) fail("Day values should fall in the range 1 .. 31");
    f.day = day;
}

void MonthlySchedule::setInterval(std::uint32_t interval) {
    auto& f = fields();
    if (interval == 0) fail("Interval should be larger than 0");
    f.interval = interval;
}

int YearlySchedule::month() const { return fields().month; }

void YearlySchedule::setMonth(int month) {
    auto& f = fields();
    if (month < 1 || month > 12) fail("Month values should fall in the range 1 .. 12");
    f.month = month;
}

// ---- schedule ----

Schedule::Schedule(const Clock& clock) : clock_(&clock) {
    startDate_ = nowStamp(clock);
    // Cuts the time to whole seconds. Example: 12'345'678 ms becomes 12'345'000.
    startDate_.time -= startDate_.time % 1000;
}

// Stores the counters as given, unchecked; stepFrom then continues from lastTriggered.
void Schedule::restoreState(ScheduleStamp lastTriggered, std::uint32_t triggerCount, std::uint32_t dayCount) {
    lastTriggered_ = lastTriggered;
    triggerCount_ = triggerCount;
    dayCount_ = dayCount;
}

void Schedule::clearCounters() { restoreState(ScheduleStamp::empty(), 0, 0); }

bool Schedule::sameSettings(const Schedule& other) const {
    // indexValue is compared only when the index kind uses it; day, interval and, for yearly,
    // month are always compared.
    const auto sameMonthly = [](const ScheduleMonthlyFields& a, const ScheduleMonthlyFields& b, bool yearly) {
        return a.indexKind == b.indexKind && (a.indexKind == ScheduleIndexKind::None || a.indexValue == b.indexValue) &&
               a.day == b.day && a.interval == b.interval && (!yearly || a.month == b.month);
    };
    if (startDate_ != other.startDate_ || recurringType_ != other.recurringType_ || !(options_ == other.options_))
        return false;
    // A one shot fires only at startDate_, so its end, frequency and part settings do not matter.
    if (recurringType_ == ScheduleRecurringKind::OneShot) return true;
    // endDate is compared only for a Date end, and endCount only for the two count ends.
    const bool countEnd = endType_ == ScheduleEndKind::TriggerCount || endType_ == ScheduleEndKind::DayCount;
    if (endType_ != other.endType_ || (endType_ == ScheduleEndKind::Date && endDate_ != other.endDate_) ||
        (countEnd && endCount_ != other.endCount_))
        return false;
    // A cron schedule ignores the frequency and the calendar parts; its text decides everything.
    if (recurringType_ == ScheduleRecurringKind::Cron) return cronText_ == other.cronText_;
    if (freq_.startTime != other.freq_.startTime || freq_.endTime != other.freq_.endTime ||
        freq_.interval != other.freq_.interval)
        return false;
    switch (recurringType_) {
        case ScheduleRecurringKind::Daily:
            return daily_.everyWeekDay == other.daily_.everyWeekDay &&
                   (daily_.everyWeekDay || daily_.interval == other.daily_.interval);
        case ScheduleRecurringKind::Weekly:
            return weekly_.days == other.weekly_.days && weekly_.interval == other.weekly_.interval;
        case ScheduleRecurringKind::Monthly: return sameMonthly(monthly_, other.monthly_, false);
        case ScheduleRecurringKind::Yearly: return sameMonthly(yearly_, other.yearly_, true);
        default: return true;
    }
}

int Schedule::targetDay(int year, int month) const {
    const ScheduleMonthlyFields& f = calendarPart();
    const int length = daysInMonth(year, month);
    const std::int64_t v = f.indexValue;
    // The n-th matching day, falling back to the last (n > 0) or first (n < 0) one.
    auto nth = [&](auto helper) {
        if (v == -1) return helper(-1);
        if (v == 1) return helper(1);
        const int day = helper(v);
        return day != 0 ? day : helper(v > 0 ? -1 : 1);
    };
    switch (f.indexKind) {
        // Day clipped to the month. Example: day 31 in February 2023 gives 28.
        case ScheduleIndexKind::None: return f.day < length ? f.day : length;
        case ScheduleIndexKind::Day:
            // Day kind: -1 or a value past the month's end gives the last day. A negative value
            // counts back from the end: -3 in a 30-day month gives 30 - 3 + 1 = 28. One past the
            // start gives day 1.
            if (v == -1 || v > length) return length;
            if (v > 0) return static_cast<int>(v);
            return -v > length ? 1 : static_cast<int>(length + v + 1);
        case ScheduleIndexKind::WeekDay: return nth([&](long long n) { return workdayNth(year, month, n); });
        case ScheduleIndexKind::WeekendDay: return nth([&](long long n) { return weekendNth(year, month, n); });
        default: {
            // Maps Monday (4) .. Sunday (10) to 1 .. 7, the numbering isoWeekday uses below (6 and
            // 7 are the weekend).
            const int weekday = static_cast<int>(f.indexKind) - 3;
            return nth([&](long long n) { return weekdayNth(year, month, weekday, n); });
        }
    }
}

ScheduleStamp Schedule::nextTimeOfDay(ScheduleStamp from) const {
    const std::int64_t t = from.time;
    const std::int64_t start = freq_.startTime;
    const std::int64_t interval = freq_.interval;
    std::int64_t time;
    if (t < start) {
        time = start;
    } else {
        const std::int64_t r = (t - start) % interval;
        // The next grid point strictly after t. Example: start 1000, interval 500, t 1700 gives r
        // 200 and so 2000; t 2000 gives r 0 and so 2500.
        time = r != 0 ? t + (interval - r) : t + interval;
    }
    // Past endTime the day's grid is exhausted; the caller then moves on to the next valid date.
    if (time > freq_.endTime || time < 0) return ScheduleStamp::empty();
    return {static_cast<std::int32_t>(time), from.date};
}

void Schedule::alignToValidDate(ScheduleStamp& stamp) const {
    const std::int64_t s = startDate_.date;
    std::int64_t date = stamp.date;
    switch (recurringType_) {
        case ScheduleRecurringKind::Daily:
            if (daily_.everyWeekDay) {
                const int weekday = isoWeekday(checkedDate(date));
                // Weekend to Monday: Saturday moves 2 days, Sunday 1.
                if (weekday == 6) date += 2;
                else if (weekday == 7) date += 1;
            } else {
                // Days on the grid are counted from the start date. Example: interval 3 and date 4
                // days after start give r 1, so the date moves 2 days to start + 6.
                const std::int64_t r = truncatedRemainder(date - s, daily_.interval);
                if (r != 0) date += daily_.interval - r;
            }
            break;
        case ScheduleRecurringKind::Weekly: {
            // Bit isoWeekday - 1 matches the ScheduleWeekDay ordinal (Monday is bit 0). The loop
            // stops on the first day in the set.
            for (int moves = 0; (weekly_.days & (1u << (isoWeekday(checkedDate(date)) - 1))) == 0; ++moves) {
                if (moves == 7) throw OutOfCalendar();  // no weekday in the set
                ++date;
            }
            const std::int64_t d = date - s;
            // Weeks are 7-day blocks from the start date, not calendar weeks. Example: interval 2
            // and d 9 give d / 7 = 1 and weeks 1, so the date moves 7 days.
            const std::int64_t weeks = truncatedRemainder(d / 7, weekly_.interval);
            if (d != 0 && weeks != 0) date += 7 * (weekly_.interval - weeks);
            break;
        }
        case ScheduleRecurringKind::Monthly: {
            const CalendarDate c = calendarDate(checkedDate(date));
            const CalendarDate start = calendarDate(checkedDate(s));
            std::int64_t year = c.year;
            std::int64_t month = c.month;
            const std::int64_t interval = monthly_.interval;
            // Months between the start and the date, modulo the interval. Example: start January,
            // date April, interval 2 gives difference 3 and m 1, so the month moves to May.
            const std::int64_t m = truncatedRemainder((12 * year + month) - (12 * start.year + start.month), interval);
            if (m != 0) addMonths(year, month, interval - m);
            std::int64_t target = dateOf(static_cast<int>(year), static_cast<int>(month),
                                         targetDay(static_cast<int>(year), static_cast<int>(month)));
            // In the right month the target day may already lie behind the date, so the search
            // jumps whole intervals until the target day is not before it.
            while (target < date) {
                addMonths(year, month, interval);
                target = dateOf(static_cast<int>(year), static_cast<int>(month),
                                targetDay(static_cast<int>(year), static_cast<int>(month)));
            }
            date = target;
            break;
        }
        case ScheduleRecurringKind::Yearly: {
            const int month = yearly_.month;
            std::int64_t year = calendarDate(checkedDate(date)).year;
            const std::int64_t startYear = calendarDate(checkedDate(s)).year;
            const std::int64_t interval = yearly_.interval;
            // The same as the monthly case, with years as the unit and the fixed yearly month.
            const std::int64_t r = truncatedRemainder(year - startYear, interval);
            if (r != 0) year += interval - r;
            if (year > 9999) throw OutOfCalendar();
            std::int64_t target = dateOf(static_cast<int>(year), month, targetDay(static_cast<int>(year), month));
            while (target < date) {
                year += interval;
                if (year > 9999) throw OutOfCalendar();
                target = dateOf(static_cast<int>(year), month, targetDay(static_cast<int>(year), month));
            }
            date = target;
            break;
        }
        default: return;  // no recurrence: every date is as good as any other
    }
    stamp.date = checkedDate(date);
}

ScheduleStamp Schedule::nextValidDate(ScheduleStamp from) const {
    ScheduleStamp r = from;
    alignToValidDate(r);
    // An unchanged result means from's own date was valid, so the step must leave it. A daily
    // schedule with an interval jumps a whole interval; the other kinds try the next day and
    // realign.
    if (r == from) {
        if (recurringType_ == ScheduleRecurringKind::Daily && !daily_.everyWeekDay) {
            r.date = checkedDate(static_cast<std::int64_t>(r.date) + daily_.interval);
        } else {
            r.date = checkedDate(static_cast<std::int64_t>(r.date) + 1);
            alignToValidDate(r);
        }
    }
    return r;
}

// Steps 1 to 4 of a step: the candidate trigger after from, or the empty stamp.
ScheduleStamp Schedule::computeStep(ScheduleStamp from) const {
    ScheduleStamp result = ScheduleStamp::empty();
    try {
        switch (recurringType_) {
            case ScheduleRecurringKind::OneShot:
                // A one shot hands out its start moment only before its first trigger.
                if (triggerCount_ == 0) result = startDate_;
                break;
            case ScheduleRecurringKind::Daily:
            case ScheduleRecurringKind::Weekly:
            case ScheduleRecurringKind::Monthly:
            case ScheduleRecurringKind::Yearly: {
                const ScheduleStamp t = nextTimeOfDay(from);
                if (t.isEmpty()) {
                    // No time is left today, so take the start time on the next valid date.
                    result = nextValidDate({static_cast<std::int32_t>(freq_.startTime), from.date});
                } else {
                    result = t;
                    // A time was found on from's date, but that date may itself be invalid (for
                    // example, before the first weekday in the set), so it is aligned too.
                    alignToValidDate(result);
                }
                break;
            }
            case ScheduleRecurringKind::Cron: result = nextCronMoment(from); break;
            default: break;
        }
    } catch (const OutOfCalendar&) {
        return ScheduleStamp::empty();  // the calendar ends before the next trigger
    }
    // Rules out candidates behind from, such as a one shot whose start already passed.
    if (result < from) return ScheduleStamp::empty();
    return result;
}

bool Schedule::endConditionStops(ScheduleStamp result, ScheduleStamp from) const {
    switch (endType_) {
        case ScheduleEndKind::Date: return result > endDate_;
        // With a DayCount end, further triggers on the last counted day still pass; only the first
        // trigger on a new day stops.
        case ScheduleEndKind::DayCount: return dayCount_ == endCount_ && result.date != from.date;
        // The trigger count is checked before count() increments it, so exactly endCount triggers
        // are handed out.
        case ScheduleEndKind::TriggerCount: return triggerCount_ == endCount_;
        default: return false;
    }
}

void Schedule::count(ScheduleStamp result, ScheduleStamp from) {
    ++triggerCount_;
    // A new date, or the very first trigger, starts a day. Example: two triggers on one date raise
    // triggerCount by 2 but dayCount by at most 1.
    if (result.date != from.date || dayCount_ == 0) ++dayCount_;
    lastTriggered_ = result;
}

ScheduleStamp Schedule::stepFrom(ScheduleStamp fromEvent) {
    ScheduleStamp from = fromEvent;
    // Only the dates decide whether the walk starts at the start moment.
    if (fromEvent.date == 0 || fromEvent.date < startDate_.date) {
        from = startDate_;
        // One millisecond before the start lets the strictly-after search return the start moment
        // itself. The guard avoids int32 underflow.
        if (from.time > INT32_MIN) from.time -= 1;
    }
    const ScheduleStamp result = computeStep(from);
    // A stopping step counts nothing and leaves lastTriggered unchanged.
    if (result.isEmpty() || endConditionStops(result, from)) return ScheduleStamp::empty();
    count(result, from);
    return result;
}

ScheduleStamp Schedule::nextTrigger() { return stepFrom(lastTriggered_); }

ScheduleStamp Schedule::nextTriggerFrom(ScheduleStamp from, bool countMissed) {
    // Only countMissed walks every missed trigger; otherwise one step is taken directly from the
    // given moment.
    return countMissed ? walkFast(from) : stepFrom(from);
}

ScheduleStamp Schedule::nextTriggerFromNow(bool countMissed) {
    // zone_ is nullptr for the machine's zone.
    return nextTriggerFrom(nowStamp(*clock_, zone_), countMissed);
}

ScheduleStamp Schedule::nextTriggerAfterFire(ScheduleStamp localNow, bool countMissed) {
    // Stamps count milliseconds: one more is the first moment after.
    if (++localNow.time == kMillisecondsPerDay) localNow = {0, localNow.date + 1};
    return nextTriggerFrom(localNow, countMissed);
}

ScheduleStamp Schedule::nextTriggerAfterFireNow(bool countMissed) {
    return nextTriggerAfterFire(nowStamp(*clock_, zone_), countMissed);
}

}  // namespace orvalo
