/*
 * Translates between a Schedule and the flat fields of the time-event form: scheduleToControls
 * fills texts and list positions from a schedule, controlsToSchedule parses them back and refuses
 * bad input with an Error naming the field. List positions count from 0 while schedule months and
 * index kinds count from 1, and the "which" index maps positions 0 to 3 onto 1 to 4, position 4
 * onto -1 and other values onto typed text. controlsToSchedule works on a copy and assigns it only
 * once every field is taken, so a refused form leaves the caller's schedule unchanged.
 */
#include "manager/core/time_event_form.h"

#include <limits>

#include "base/error.h"
#include "base/text.h"
#include "schedule/schedule_error.h"

namespace orvalo {

namespace {

// Milliseconds per unit, indexed by TimeEventForm::Unit from milliseconds up to hours.
constexpr std::int64_t kUnitMs[] = {1, 1000, 60'000, 3'600'000};

// A number field: a whole number from 0 to the 32-bit limit of the schedule.
std::uint32_t wholeNumber(const std::string& text, const char* field) {
    const auto value = parseInteger(text);
    // Empty or non-numeric text also fails; "-1" and "4294967296" are refused with the field's
    // name.
    if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max())
        throw Error(std::string(field) + ": '" + text + "' is not a whole number from 0 to 4294967295");
    return static_cast<std::uint32_t>(*value);
}

// A day field; numbers above 31 are left to the schedule's own refusal.
int dayOfMonth(const std::string& text, const char* field) {
    const std::uint32_t day = wholeNumber(text, field);
    // A typed "45" passes wholeNumber yet is set as day 0.
    return day > 31 ? 0 : static_cast<int>(day);
}

std::int32_t indexValue(int position, const std::string& typed, const char* field) {
    // Positions 0 to 3 stand for 1 to 4 and position 4 for -1; any other position reads the typed
    // text, which may be any 32-bit value, 0 and negatives included.
    if (position >= 0 && position <= 3) return position + 1;
    if (position == 4) return -1;
    const auto value = parseInteger(typed);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max())
        throw Error(std::string(field) + ": '" + typed + "' is not a whole number");
    return static_cast<std::int32_t>(*value);
}

void showIndexValue(std::int32_t value, int& position, std::string& typed) {
    typed.clear();
    // The inverse of indexValue: 2 shows as position 1, -1 as position 4, and 7 as the typed
    // position with the text "7".
    if (value >= 1 && value <= 4) position = value - 1;
    else if (value == -1) position = 4;
    else {
        position = TimeEventForm::kTypedIndexValue;
        typed = std::to_string(value);
    }
}

ScheduleStamp stampOf(const CalendarDay& day, int timeMs) {
    try {
        // A date outside the calendar, such as day 30 of month 2, becomes an Error showing the
        // date as typed.
        return {timeMs, dateOf(day.year, day.month, day.day)};
    } catch (const OutOfCalendar&) {
        throw Error("Invalid date: " + std::to_string(day.year) + "-" + std::to_string(day.month) + "-" +
                    std::to_string(day.day));
    }
}

CalendarDay dayOf(ScheduleStamp stamp) {
    const CalendarDate d = calendarDate(stamp.date);
    return {d.year, d.month, d.day};
}

int timeOfDay(int ms, const char* field) {
    // kMillisecondsPerDay itself is refused, so the last accepted time is one millisecond before
    // midnight.
    if (ms < 0 || ms >= kMillisecondsPerDay) throw Error(std::string(field) + ": not a time of day");
    return ms;
}

void checkListPosition(int position, int entries, const char* field) {
    // -1 or any position past the last entry fails.
    if (position < 0 || position >= entries) throw Error(std::string(field) + ": no entry chosen");
}

}  // namespace

TimeEventForm TimeEventForm::defaults(const LocalDateTime& today) {
    TimeEventForm form;
    // Start and end dates both default to today; the other fields keep their declared defaults.
    form.startDate = {today.year, today.month, today.day};
    form.endDate = form.startDate;
    return form;
}

void scheduleToControls(const Schedule& constSchedule, TimeEventForm& form) {
    // The parts are views that need a non-const schedule; nothing is changed.
    Schedule& s = const_cast<Schedule&>(constSchedule);
    form.startDate = dayOf(s.startDate());
    form.startTimeMs = s.startDate().time;
    switch (s.recurringType()) {
        case ScheduleRecurringKind::Daily:
            form.type = TimeEventForm::Daily;
            form.dailyEveryWeekDay = s.daily().everyWeekDay();
            // For an every-weekday schedule the interval text is left as it was.
            if (!form.dailyEveryWeekDay) form.dailyInterval = std::to_string(s.daily().interval());
            break;
        case ScheduleRecurringKind::Weekly:
            form.type = TimeEventForm::Weekly;
            for (int day = 0; day < 7; ++day)
                form.weeklyDays[static_cast<std::size_t>(day)] = (s.weekly().daysOfWeek() >> day) & 1;
            form.weeklyInterval = std::to_string(s.weekly().interval());
            break;
        case ScheduleRecurringKind::Monthly: {
            form.type = TimeEventForm::Monthly;
            MonthlySchedule m = s.monthly();
            // Index kinds beyond Sunday have no list position, so such a schedule is refused.
            if (m.indexKind() > ScheduleIndexKind::Sunday) throw ScheduleError("Invalid schedule settings found.");
            form.monthlyByDay = m.indexKind() == ScheduleIndexKind::None;
            if (form.monthlyByDay) {
                form.monthlyDay = std::to_string(m.day());
                form.monthlyEveryMonth = std::to_string(m.interval());
            } else {
                showIndexValue(m.indexValue(), form.monthlyIndexValue, form.monthlyIndexText);
                // Kind 1 becomes position 0, since None means "by day" and has no position.
                form.monthlyIndexType = static_cast<int>(m.indexKind()) - 1;
                form.monthlyIndexInterval = std::to_string(m.interval());
            }
            break;
        }
        case ScheduleRecurringKind::Yearly: {
            form.type = TimeEventForm::Yearly;
            YearlySchedule y = s.yearly();
            if (y.indexKind() > ScheduleIndexKind::Sunday) throw ScheduleError("Invalid schedule settings found.");
            form.yearlyByDate = y.indexKind() == ScheduleIndexKind::None;
            if (form.yearlyByDate) {
                form.yearlyDateDay = std::to_string(y.day());
                // Months 1 to 12 become list positions 0 to 11.
                form.yearlyDateMonth = y.month() - 1;
                form.yearlyDateInterval = std::to_string(y.interval());
            } else {
                showIndexValue(y.indexValue(), form.yearlyIndexValue, form.yearlyIndexText);
                form.yearlyIndexKind = static_cast<int>(y.indexKind()) - 1;
                form.yearlyIndexMonth = y.month() - 1;
                form.yearlyIndexInterval = std::to_string(y.interval());
            }
            break;
        }
        case ScheduleRecurringKind::Cron:
            form.type = TimeEventForm::Cron;
            form.cron = s.cronText();
            break;
        default: form.type = TimeEventForm::OneShot; break;
    }
    // Options and the end are copied for every type, one-shot and cron included.
    form.catchUp = s.options().catchUp;
    form.atBoot = s.options().atBoot;
    form.randomDelay = std::to_string(s.options().randomDelaySeconds);
    form.timeZone = s.options().timeZone;
    switch (s.endType()) {
        case ScheduleEndKind::Date:
            form.end = TimeEventForm::Date;
            form.endDate = dayOf(s.endDate());
            form.endTimeMs = s.endDate().time;
            break;
        case ScheduleEndKind::TriggerCount:
            form.end = TimeEventForm::EventCount;
            form.eventCount = std::to_string(s.endCount());
            break;
        case ScheduleEndKind::DayCount:
            form.end = TimeEventForm::DayCount;
            form.dayCount = std::to_string(s.endCount());
            break;
        default: form.end = TimeEventForm::Never; break;
    }
    // One-shot and cron schedules show no daily frequency, so those form fields keep their
    // previous values.
    if (s.recurringType() == ScheduleRecurringKind::OneShot || s.recurringType() == ScheduleRecurringKind::Cron) return;
    auto freq = s.dailyFreq();
    // Equal start and end times mean one run a day at that time.
    form.freqOnce = freq.startTime() == freq.endTime();
    if (form.freqOnce) {
        form.freqOnceTimeMs = static_cast<int>(freq.startTime());
        return;
    }
    form.freqFromMs = static_cast<int>(freq.startTime());
    form.freqToMs = static_cast<int>(freq.endTime());
    // The largest unit that divides the interval (0 shows as 0 hours).
    int unit = TimeEventForm::Hours;
    while (unit > 0 && freq.interval() % kUnitMs[unit] != 0) --unit;
    // The loop above stops at the first unit that divides the interval: 90 000 ms is not whole
    // hours or minutes, so it shows as "90" seconds, and 7 200 000 ms shows as "2" hours.
    form.freqIntervalUnit = static_cast<TimeEventForm::Unit>(unit);
    form.freqInterval = std::to_string(freq.interval() / kUnitMs[unit]);
}

void controlsToSchedule(const TimeEventForm& form, Schedule& schedule) {
    // Everything goes into a copy first, so a refused value leaves the schedule whole.
    Schedule s = schedule;
    // The range is checked before the cast, so a stray list position never becomes an unknown
    // recurring kind.
    if (form.type < TimeEventForm::OneShot || form.type > TimeEventForm::Cron)
        throw Error("Schedule type: no entry chosen");
    s.setRecurringType(static_cast<ScheduleRecurringKind>(form.type));
    s.setStartDate(stampOf(form.startDate, timeOfDay(form.startTimeMs, "Start time")));
    // The end type is cast straight from the form; the one-shot branch below overrides it with
    // Date.
    s.setEndType(static_cast<ScheduleEndKind>(form.end));
    // A one-shot schedule ends at its own start, so its daily window collapses to the start time
    // with interval 1.
    if (form.type == TimeEventForm::OneShot) {
        s.setEndType(ScheduleEndKind::Date);
        s.setEndDate(s.startDate());
        auto freq = s.dailyFreq();
        freq.setEndTime(86'399'999);  // so that a start time after the old end time is taken
        freq.setStartTime(static_cast<std::uint32_t>(s.startDate().time));
        freq.setEndTime(static_cast<std::uint32_t>(s.endDate().time));
        freq.setInterval(1);
    } else {
        switch (form.type) {
            case TimeEventForm::Daily:
                s.daily().setEveryWeekDay(form.dailyEveryWeekDay);
                // When every weekday is chosen the interval text is not parsed, so whatever it
                // holds is ignored.
                if (!form.dailyEveryWeekDay) s.daily().setInterval(wholeNumber(form.dailyInterval, "Every ... day(s)"));
                break;
            case TimeEventForm::Weekly: {
                // Weekday boxes 0 to 6 set bits 0 to 6, so boxes 0 and 2 give 5; no box ticked
                // gives 0.
                ScheduleWeekDays days = 0;
                for (int day = 0; day < 7; ++day)
                    if (form.weeklyDays[static_cast<std::size_t>(day)])
                        days |= static_cast<ScheduleWeekDays>(1u << day);
                s.weekly().setDaysOfWeek(days);
                s.weekly().setInterval(wholeNumber(form.weeklyInterval, "Every ... week(s)"));
                break;
            }
            case TimeEventForm::Monthly: {
                // Like s.daily(), this view writes through to the copy s; nothing is assigned
                // back.
                MonthlySchedule m = s.monthly();
                if (form.monthlyByDay) {
                    m.setIndexKind(ScheduleIndexKind::None);
                    m.setDay(dayOfMonth(form.monthlyDay, "Day"));
                    m.setInterval(wholeNumber(form.monthlyEveryMonth, "Day ... of every ... month(s)"));
                } else {
                    // Checked before the cast: positions 0 to 9 become kinds 1 to 10.
                    checkListPosition(form.monthlyIndexType, 10, "The ... (kind of day)");
                    m.setIndexKind(static_cast<ScheduleIndexKind>(form.monthlyIndexType + 1));
                    m.setIndexValue(indexValue(form.monthlyIndexValue, form.monthlyIndexText, "The ... (which)"));
                    m.setInterval(wholeNumber(form.monthlyIndexInterval, "The ... of every ... month(s)"));
                }
                break;
            }
            case TimeEventForm::Yearly: {
                YearlySchedule y = s.yearly();
                if (form.yearlyByDate) {
                    // Positions 0 to 11 become months 1 to 12.
                    checkListPosition(form.yearlyDateMonth, 12, "On ... of (month)");
                    y.setIndexKind(ScheduleIndexKind::None);
                    y.setDay(dayOfMonth(form.yearlyDateDay, "On"));
                    y.setMonth(form.yearlyDateMonth + 1);
                    y.setInterval(wholeNumber(form.yearlyDateInterval, "On ... of every ... year(s)"));
                } else {
                    checkListPosition(form.yearlyIndexKind, 10, "The ... (kind of day)");
                    checkListPosition(form.yearlyIndexMonth, 12, "The ... of (month)");
                    y.setIndexKind(static_cast<ScheduleIndexKind>(form.yearlyIndexKind + 1));
                    y.setIndexValue(indexValue(form.yearlyIndexValue, form.yearlyIndexText, "The ... (which)"));
                    y.setMonth(form.yearlyIndexMonth + 1);
                    y.setInterval(wholeNumber(form.yearlyIndexInterval, "The ... of every ... year(s)"));
                }
                break;
            }
            // A cron parse error keeps its text behind "Cron: " so the form names the field.
            case TimeEventForm::Cron: try { s.setCron(form.cron);
                } catch (const ScheduleError& e) {
                    throw Error(std::string("Cron: ") + e.what());
                }
                break;
            default: break;
        }
        auto freq = s.dailyFreq();
        freq.setEndTime(86'399'999);  // lets any start time be taken before the end time
        if (form.type == TimeEventForm::Cron) {
            // The expression names the times of day itself.
        } else if (form.freqOnce) {
            // A single run a day is a window of zero length with interval 1.
            const auto at = static_cast<std::uint32_t>(timeOfDay(form.freqOnceTimeMs, "Occurs once at"));
            freq.setStartTime(at);
            freq.setEndTime(at);
            freq.setInterval(1);
        } else {
            freq.setStartTime(static_cast<std::uint32_t>(timeOfDay(form.freqFromMs, "between")));
            freq.setEndTime(static_cast<std::uint32_t>(timeOfDay(form.freqToMs, "and")));
            if (form.freqIntervalUnit < TimeEventForm::Milliseconds || form.freqIntervalUnit > TimeEventForm::Hours)
                throw Error("Occurs every: no unit chosen");
            // Multiplied in 64 bits so a large count cannot wrap: 4294967295 hours does not fit in
            // 32 bits.
            const std::uint64_t ms = static_cast<std::uint64_t>(wholeNumber(form.freqInterval, "Occurs every")) *
                                     static_cast<std::uint64_t>(kUnitMs[form.freqIntervalUnit]);
            // An interval of a day or more is refused: 24 hours is 86 400 000 ms and fails, while
            // 23 hours passes.
            if (ms >= static_cast<std::uint64_t>(kMillisecondsPerDay)) throw ScheduleError(kInvalidTime);
            freq.setInterval(static_cast<std::uint32_t>(ms));
        }
        switch (form.end) {
            // Only the chosen end reads its fields; the texts of the other ends are not parsed.
            case TimeEventForm::Date: s.setEndDate(stampOf(form.endDate, timeOfDay(form.endTimeMs, "End time"))); break;
            case TimeEventForm::EventCount: s.setEndCount(wholeNumber(form.eventCount, "Event count")); break;
            case TimeEventForm::DayCount: s.setEndCount(wholeNumber(form.dayCount, "Day count")); break;
            default: break;
        }
    }
    ScheduleOptions options;
    options.catchUp = form.catchUp;
    options.atBoot = form.atBoot;
    const std::string delay(trimBlanks(form.randomDelay));
    // Blank and "0" mean no delay without parsing; any other text must be a whole number.
    if (!delay.empty() && delay != "0") options.randomDelaySeconds = wholeNumber(delay, "Random delay (seconds)");
    options.timeZone = std::string(trimBlanks(form.timeZone));
    try {
        s.setOptions(options);
    } catch (const ScheduleError& e) {
        // The schedule's refusal is put down to the delay when it exceeds kLongestRandomDelay, and
        // to the time zone otherwise.
        throw Error(
            std::string(options.randomDelaySeconds > kLongestRandomDelay ? "Random delay (seconds): " : "Time zone: ") +
            e.what());
    }
    // Every accepted edit clears the counters, even one that changes nothing.
    s.clearCounters();
    // The caller's schedule is replaced only here, after every check has passed.
    schedule = s;
}

}  // namespace orvalo
