/*
 * Turns orvaloctl's event options into changes on event forms. addEventOptions registers the
 * options a command's set takes. applyTimeOptions, applyFileOptions and applyWebOptions first
 * refuse options of the other event kinds, then write the given ones into a TimeEventForm,
 * FileEventForm or WebEventForm. The file and web paths also fill the shared action fields through
 * applyActionOptions. An option left out leaves its field as the form had it, so an edit changes
 * only what it names. Names match in any letter case against fixed lists whose order gives the
 * stored number, and a mismatch throws Error naming the option.
 */
#include "manager/cli/event_options.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "base/error.h"
#include "base/text.h"
#include "manager/cli/moment_text.h"
#include "manager/core/fire_preview.h"
#include "platform/time_zone.h"

namespace orvalo {

namespace {

// The position of text in a list of names, or Error listing them.
template <std::size_t N>
int choice(const std::string& text, const std::array<const char*, N>& names, const char* option) {
    // Compared in list order, ignoring case; the position found is what callers store or cast, or
    // use to fetch the list's own spelling.
    for (std::size_t i = 0; i < N; ++i)
        if (equalsIgnoreCase(text, names[i])) return static_cast<int>(i);
    // The message lists every accepted name, comma separated; for kUnits it ends "is not one of
    // ms, s, min, h".
    std::string all;
    for (const char* name : names) all += std::string(all.empty() ? "" : ", ") + name;
    throw Error(std::string(option) + ": '" + text + "' is not one of " + all);
}

// --type casts the chosen position to TimeEventForm::Type, and requireType names a type by
// indexing this list with it, so both rely on the same order.
constexpr std::array<const char*, 5> kTypes{"one-shot", "daily", "weekly", "monthly", "yearly"};
// Monday first: a day's position here is its index into weeklyDays.
constexpr std::array<const char*, 7> kDays{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// A weekday by its short or long English name, in any letter case: 0 is Monday.
int weekdayOf(const std::string& text, const char* option) {
    // In the same order as kDays, so "tuesday" and "tue" both give 1.
    static constexpr std::array<const char*, 7> kLong{"monday", "tuesday",  "wednesday", "thursday",
                                                      "friday", "saturday", "sunday"};
    for (std::size_t i = 0; i < kLong.size(); ++i)
        if (equalsIgnoreCase(text, kLong[i]) || equalsIgnoreCase(text, kDays[i])) return static_cast<int>(i);
    throw Error(std::string(option) + ": '" + text + "' is not a weekday: mon .. sun, or monday .. sunday");
}

// Positions 0 to 4 are stored as the index value; a number given instead is kept as text, with
// kTypedIndexValue as its position.
constexpr std::array<const char*, 5> kIndexes{"1st", "2nd", "3rd", "4th", "last"};
// The position is stored as the kind: 0 day, 1 weekday, 2 weekendday, then 3 to 9 for Monday to
// Sunday.
constexpr std::array<const char*, 10> kKinds{"day",       "weekday",  "weekendday", "monday",   "tuesday",
                                             "wednesday", "thursday", "friday",     "saturday", "sunday"};
// monthIndex compares only the first three letters against these, so "September" gives 8.
constexpr std::array<const char*, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
// The position is cast to TimeEventForm::Unit.
constexpr std::array<const char*, 4> kUnits{"ms", "s", "min", "h"};
// --mode stores the list's spelling, so "hide" is saved as "Hide".
constexpr std::array<const char*, 3> kModes{"Normal", "Hide", "Minimize"};
// --overlap hands overlapOf this canonical name rather than the text as typed.
constexpr std::array<const char*, 4> kOverlaps{"parallel", "skip", "queue", "replace"};

// --env NAME=VALUE sets the variable (in its place, or at the end), --env NAME
// removes it, in the lines the form holds.
void setVariable(std::string& lines, const std::string& variable) {
    // Everything before the first '='; with no '=' the whole text is the name, which asks for a
    // removal.
    const std::string name = variable.substr(0, variable.find('='));
    if (!validVariableName(name)) checkedVariable(variable);  // Error naming what is wrong
    std::string result;
    bool placed = false;
    std::istringstream in(lines);
    // Every line carrying the name is dropped, and a new value takes the place of the first one.
    // For "A=1", "B=2" and "A=3", --env A=9 gives "A=9" then "B=2".
    for (std::string line; std::getline(in, line);) {
        if (line.substr(0, line.find('=')) == name) {
            if (!placed && variable.find('=') != std::string::npos) result += variable + "\n";
            placed = true;
            continue;
        }
        // Blank lines go as the text is rebuilt; each kept line ends with a newline.
        if (!trimBlanks(line).empty()) result += line + "\n";
    }
    // A name not found is appended; removing an absent name changes nothing but blank lines.
    if (!placed && variable.find('=') != std::string::npos) result += variable + "\n";
    lines = result;
}

// Numbers 1 to 12 come first, so "9" gives 8; "13" falls through to the names and fails there.
int monthIndex(const std::string& text) {
    if (const auto number = parseInteger(text); number && *number >= 1 && *number <= 12)
        return static_cast<int>(*number) - 1;
    return choice(text.substr(0, 3), kMonths, "--month");
}

// The typed text is cleared first, so a named index leaves no earlier number behind.
void applyIndex(const std::string& text, int& position, std::string& typed) {
    typed.clear();
    for (std::size_t i = 0; i < kIndexes.size(); ++i)
        if (equalsIgnoreCase(text, kIndexes[i])) {
            position = static_cast<int>(i);
            return;
        }
    if (!parseInteger(text)) throw Error("--index: '" + text + "' is not 1st, 2nd, 3rd, 4th, last or a number");
    position = TimeEventForm::kTypedIndexValue;
    typed = text;
}

// Options that only one schedule type has must match the type chosen.
void requireType(const TimeEventForm& form, TimeEventForm::Type type, const char* option, bool given) {
    // given is false for absent options, so only options actually passed are checked, against the
    // type after any --type.
    if (given && form.type != type)
        throw Error(std::string(option) + " applies only to " + kTypes[static_cast<std::size_t>(type)] + " events");
}

}  // namespace

// The action options are registered for every set. Time adds the schedule options, File the file
// options and Web its own. Edit takes the time, file and URL options together, with help text
// covering both meanings of --every and --when.
void addEventOptions(CLI::App& c, EventOptions& o, OptionSet set) {
    const bool edit = set == OptionSet::Edit;
    c.add_option("--name", o.name, "Action name");
    c.add_option("--command", o.command, "Execute command (a /bin/sh command line)");
    c.add_option("--kill", o.kill, "Kill event after MIN minutes (0: never)");
    c.add_option("--mode", o.mode, "Mode start as: Normal, Hide or Minimize");
    c.add_flag("--enable", o.enable,
               edit ? "Enable the event once it is changed" : "Enable the event once it is added");
    c.add_option("--folder", o.folder, "The command's working folder, an absolute path ('' for the default)");
    c.add_option("--env", o.env, "A variable the command gets, NAME=VALUE (repeat for more; NAME alone removes it)");
    c.add_flag("--no-env", o.noEnv, "Drop the event's own variables");
    c.add_option("--run-as", o.runAs, "Run the command as this user (a service run by root only; '' for none)");
    c.add_option("--umask", o.umask, "The command's umask, octal ('' for 022)");
    c.add_option("--overlap", o.overlap,
                 "When it triggers while a run is going: parallel (default), skip, queue or replace");
    c.add_option("--input", o.input, "Text the command reads on its standard input ('' for none)");
    c.add_option("--mail", o.mail,
                 "Mail its results: never, failure, always, or output (when the command prints something); "
                 "'' for the settings' choice");
    c.add_option("--mail-to", o.mailTo, "Mail its results to these addresses ('' for the notify address)");
    // Edit gets --every from here and --when from the file block, so the Web block below never
    // adds a name twice.
    if (set == OptionSet::Time || edit) {
        c.add_option("--start", o.start,
                     edit ? "Start, \"YYYY-MM-DD HH:MM:SS\"" : "Start, \"YYYY-MM-DD HH:MM:SS\" (default now)");
        c.add_option("--cron", o.cron,
                     "the schedule as a cron expression, e.g. '0 0 */2 * *', '30 4 1,15 * 5', @daily or @reboot");
        c.add_option("--catch-up", o.catchUp, "yes: a start that finds runs missed meanwhile runs it once");
        c.add_option("--at-boot", o.atBoot, "yes: run it once when the service first starts after a boot");
        c.add_option("--random-delay", o.randomDelay, "start each run up to N seconds late, drawn anew per run");
        c.add_option("--tz", o.timeZone,
                     "read the schedule in this time zone, e.g. Europe/Prague ('' for the machine's)");
        c.add_option("--type", o.type, "one-shot, daily, weekly, monthly or yearly");
        c.add_flag("--every-weekday", o.everyWeekday, "daily: every weekday (Monday to Friday)");
        c.add_option("--every-days", o.everyDays, "daily: every N days");
        c.add_option("--weeks", o.weeks, "weekly: every N weeks");
        c.add_option("--days", o.days, "weekly: the days, e.g. mon,wed,sun or mon-fri");
        c.add_option("--day", o.day, "monthly, yearly: on day D of the month");
        c.add_option("--months", o.months, "monthly: every N months");
        c.add_option("--index", o.index, "monthly, yearly: 1st, 2nd, 3rd, 4th, last or a number");
        c.add_option("--kind", o.kind, "monthly, yearly: day, weekday, weekendday or monday .. sunday");
        c.add_option("--month", o.month, "yearly: the month, 1-12 or jan .. dec");
        c.add_option("--years", o.years, "yearly: every N years");
        c.add_option("--once-at", o.onceAt, "once a day at HH:MM:SS");
        c.add_option("--every", o.every,
                     edit ? "time event: repeat every N --unit a day; web event: check the page every N minutes"
                          : "repeat every N --unit a day");
        c.add_option("--unit", o.unit, "ms, s, min or h (default min)");
        c.add_option("--between", o.between, "repeat from HH:MM:SS");
        c.add_option("--and", o.andTime, "repeat until HH:MM:SS");
        c.add_option("--end-date", o.endDate, "end at \"YYYY-MM-DD HH:MM:SS\"");
        c.add_option("--end-count", o.endCount, "end after N events");
        c.add_option("--end-days", o.endDays, "end after N days");
        c.add_flag("--no-end", o.noEnd, "never end");
    }
    if (set == OptionSet::File || edit) {
        c.add_option("--path", o.path, "The file to watch");
        c.add_option("--run", o.run, "once or every");
        c.add_option("--when", o.when,
                     edit ? "file event: exists or changes; web event: exists or not-exists" : "exists or changes");
        // CLI11 refuses any two of --only-one, --infinite and --cycles together while parsing.
        auto* onlyOne = c.add_flag("--only-one", o.onlyOne, "Only one executing event");
        auto* infinite = c.add_flag("--infinite", o.infinite, "Loop without end (with --when exists)");
        auto* cycles = c.add_option("--cycles", o.cycles, "Loop: number of cycles to end");
        onlyOne->excludes(infinite)->excludes(cycles);
        infinite->excludes(cycles);
        c.add_option("--wait", o.wait, "Loop: wait MIN minutes between cycles");
    }
    if (set == OptionSet::Web) {
        c.add_option("--every", o.every, "Check the page every MIN minutes");
        c.add_option("--when", o.when, "exists or not-exists: whether the string must be on the page");
    }
    if (set == OptionSet::Web || edit) {
        c.add_option("--url", o.url, "The page's address");
        c.add_option("--string", o.searchText, "The string to look for");
    }
    // Email and log flags belong to file and web events and to edits; each excludes its negation.
    if (set != OptionSet::Time) {
        auto* email = c.add_flag("--email", o.email, "Send info e-mail");
        c.add_flag("--no-email", o.noEmail, "Send no info e-mail")->excludes(email);
        auto* log = c.add_flag("--log", o.log, "Write info to log");
        c.add_flag("--no-log", o.noLog, "Write no info to log")->excludes(log);
    }
}

// Only given options are written into the action.
void applyActionOptions(const EventOptions& o, ActionFields& action) {
    if (o.name) action.name = *o.name;
    if (o.command) action.commandLine = *o.command;
    if (o.kill) action.killMinutes = *o.kill;
    if (o.mode) action.startMode = kModes[static_cast<std::size_t>(choice(*o.mode, kModes, "--mode"))];
    RunOptionFields& run = action.run;
    if (o.folder) run.folder = *o.folder;
    if (o.runAs) run.user = *o.runAs;
    if (o.umask) run.umask = *o.umask;
    if (o.overlap)
        run.overlap = *overlapOf(kOverlaps[static_cast<std::size_t>(choice(*o.overlap, kOverlaps, "--overlap"))]);
    if (o.input) run.input = *o.input;
    if (o.mail) run.mail = parseEventMail(*o.mail);
    if (o.mailTo) run.mailTo = *o.mailTo;
    // --no-env clears before the --env items apply in order, so --no-env --env A=1 leaves only
    // A=1.
    if (o.noEnv) run.environment.clear();
    for (const std::string& variable : o.env) setVariable(run.environment, variable);
}

namespace {

// --cron: the expression is the schedule; the start and the end still apply.
void applyCronOption(const EventOptions& o, TimeEventForm& form) {
    // Calendar and time-of-day options are refused beside --cron; the start and end options are
    // applied afterwards by applyTimeOptions.
    if (o.type || o.everyWeekday || o.everyDays || o.weeks || o.days || o.day || o.months || o.index || o.kind ||
        o.month || o.years || o.onceAt || o.every || o.unit || o.between || o.andTime)
        throw Error(
            "--cron gives the days and the times; leave out --type and the options of the calendar "
            "(--start and the end options still apply)");
    // A scratch Schedule checks the expression; its parse error is rethrown under --cron.
    Schedule schedule;
    schedule.setRecurringType(ScheduleRecurringKind::Cron);
    try {
        schedule.setCron(*o.cron);
    } catch (const Error& e) {
        throw Error(std::string("--cron: ") + e.what());
    }
    form.type = TimeEventForm::Cron;
    form.cron = *o.cron;
    // A boot-only expression such as @reboot sets atBoot and returns before the check for a coming
    // moment.
    if (schedule.bootOnly()) {
        form.atBoot = true;
        return;
    }
    // One fire from the current time is asked for; none means the expression names no moment that
    // comes.
    if (upcomingFires(schedule, nowStamp(SystemClock::instance()), 1).empty())
        throw Error("--cron: '" + printableExcerpt(*o.cron) +
                    "' names no moment that ever comes (cron never runs it "
                    "either)");
}

// --catch-up, --at-boot, --random-delay, --tz: how it runs besides its moments.
void applyRunWhenOptions(const EventOptions& o, TimeEventForm& form) {
    if (o.catchUp) form.catchUp = *o.catchUp;
    if (o.atBoot) form.atBoot = *o.atBoot;
    // Whole seconds from 0 to kLongestRandomDelay; the form gets the parsed number printed anew,
    // not the text as typed.
    if (o.randomDelay) {
        const auto seconds = parseInteger(*o.randomDelay);
        if (!seconds || *seconds < 0 || *seconds > kLongestRandomDelay)
            throw Error("--random-delay: '" + printableExcerpt(*o.randomDelay) +
                        "' is not a number of seconds from 0 to " + std::to_string(kLongestRandomDelay));
        form.randomDelay = std::to_string(*seconds);
    }
    // An empty --tz is stored without a lookup; any other name must load through TimeZone::named.
    if (o.timeZone) {
        if (!o.timeZone->empty()) {
            try {
                (void)TimeZone::named(*o.timeZone);
            } catch (const Error& e) {
                throw Error(std::string("--tz: ") + e.what());
            }
        }
        form.timeZone = *o.timeZone;
    }
}

// Declared ahead so applyTimeOptions can call them before their definitions.
void applyCalendarOptions(const EventOptions& o, TimeEventForm& form, bool editing);
void applyEndOptions(const EventOptions& o, TimeEventForm& form);

}  // namespace

// The order is needed. Run-when options go first, then --cron, which sets the Cron type. --start
// follows, and the calendar only when there is no --cron. The end options come last, because they
// compare the end with the start just written and check the final type.
void applyTimeOptions(const EventOptions& o, TimeEventForm& form, bool editing) {
    if (o.path || o.run || o.cycles || o.wait || o.onlyOne || o.infinite || o.url || o.searchText || o.when ||
        o.email || o.noEmail || o.log || o.noLog)
        throw Error("File and web event options do not apply to a time event");
    applyRunWhenOptions(o, form);
    if (o.cron) applyCronOption(o, form);
    // The moment splits into its calendar day and the milliseconds within it.
    if (o.start) {
        const ScheduleStamp start = parseMoment(*o.start, "--start");
        form.startDate = calendarDayOf(start);
        form.startTimeMs = start.time;
    }
    if (!o.cron) applyCalendarOptions(o, form, editing);
    applyEndOptions(o, form);
}

namespace {

void applyCalendarOptions(const EventOptions& o, TimeEventForm& form, bool editing) {
    // The type before --type, so an edit that restates the current type is not taken as a new one.
    const TimeEventForm::Type before = form.type;
    if (o.type) form.type = static_cast<TimeEventForm::Type>(choice(*o.type, kTypes, "--type"));

    requireType(form, TimeEventForm::Daily, "--every-weekday/--every-days", o.everyWeekday || o.everyDays);
    if (o.everyWeekday) form.dailyEveryWeekDay = true;
    // Given with --every-weekday, --every-days wins: it is applied second and turns every-weekday
    // off.
    if (o.everyDays) {
        form.dailyEveryWeekDay = false;
        form.dailyInterval = *o.everyDays;
    }

    requireType(form, TimeEventForm::Weekly, "--weeks/--days", o.weeks || o.days);
    if (o.weeks) form.weeklyInterval = *o.weeks;
    if (o.days) {
        // --days replaces the whole week: all seven are cleared before the list is read.
        form.weeklyDays.fill(false);
        std::istringstream list(*o.days);
        // A day or a range of days, as crontab writes them: mon-fri; fri-mon goes on
        // through the week's end.
        for (std::string item; std::getline(list, item, ',');) {
            const std::string text(trimBlanks(item));
            const auto dash = text.find('-');
            // "fri-mon" walks 4, 5, 6, 0; "mon" alone or "mon-mon" sets only 0, since the loop
            // stops on reaching last.
            const int first = weekdayOf(text.substr(0, dash), "--days");
            const int last = dash == std::string::npos ? first : weekdayOf(text.substr(dash + 1), "--days");
            for (int day = first;; day = (day + 1) % 7) {
                form.weeklyDays[static_cast<std::size_t>(day)] = true;
                if (day == last) break;
            }
        }
    }

    // A type taken on now says which days: the dialog's defaults (Monday to Friday;
    // Monday) would otherwise apply unseen.
    const bool newType = o.type && (form.type != before || !editing);
    if (newType && form.type == TimeEventForm::Daily && !o.everyWeekday && !o.everyDays)
        throw Error(
            "--type daily needs its days: add --every-days N (every N days, 1 for every day) or "
            "--every-weekday (Monday to Friday)");
    if (newType && form.type == TimeEventForm::Weekly && !o.days)
        throw Error(
            "--type weekly needs its days: add --days, e.g. --days mon,wed,fri (and --weeks N for every N weeks)");

    // --index or --kind selects the by-index variant, as --day selects the by-day one.
    const bool byIndex = o.index || o.kind;
    // With neither --day nor --index/--kind, the form's current variant stays, and --months sets
    // that variant's interval.
    if (form.type == TimeEventForm::Monthly) {
        if (o.month || o.years) throw Error("--month/--years apply only to yearly events");
        if (o.day && byIndex) throw Error("--day and --index/--kind exclude each other");
        if (o.day) {
            form.monthlyByDay = true;
            form.monthlyDay = *o.day;
        }
        if (byIndex) form.monthlyByDay = false;
        if (o.index) applyIndex(*o.index, form.monthlyIndexValue, form.monthlyIndexText);
        if (o.kind) form.monthlyIndexType = choice(*o.kind, kKinds, "--kind");
        if (o.months) (form.monthlyByDay ? form.monthlyEveryMonth : form.monthlyIndexInterval) = *o.months;
    } else if (form.type == TimeEventForm::Yearly) {
        if (o.months) throw Error("--months applies only to monthly events");
        if (o.day && byIndex) throw Error("--day and --index/--kind exclude each other");
        if (o.day) {
            form.yearlyByDate = true;
            form.yearlyDateDay = *o.day;
        }
        if (byIndex) form.yearlyByDate = false;
        if (o.index) applyIndex(*o.index, form.yearlyIndexValue, form.yearlyIndexText);
        if (o.kind) form.yearlyIndexKind = choice(*o.kind, kKinds, "--kind");
        // --month and --years follow yearlyByDate as it stands after --day or --index/--kind.
        if (o.month) (form.yearlyByDate ? form.yearlyDateMonth : form.yearlyIndexMonth) = monthIndex(*o.month);
        if (o.years) (form.yearlyByDate ? form.yearlyDateInterval : form.yearlyIndexInterval) = *o.years;
    } else if (o.day || byIndex || o.months || o.month || o.years) {
        throw Error("--day, --index, --kind, --months, --month and --years apply only to monthly and yearly events");
    }

    // A single time of day and a repeat within the day are the two ways a day's times are set.
    if (o.onceAt && (o.every || o.unit || o.between || o.andTime))
        throw Error("--once-at and --every/--unit/--between/--and exclude each other");
    if (o.onceAt) {
        form.freqOnce = true;
        form.freqOnceTimeMs = parseTimeOfDay(*o.onceAt, "--once-at");
    }
    // Any repeat option switches to repeating; the interval, unit and bounds not given keep their
    // values.
    if (o.every || o.unit || o.between || o.andTime) form.freqOnce = false;
    if (o.every) form.freqInterval = *o.every;
    if (o.unit) form.freqIntervalUnit = static_cast<TimeEventForm::Unit>(choice(*o.unit, kUnits, "--unit"));
    if (o.between) form.freqFromMs = parseTimeOfDay(*o.between, "--between");
    if (o.andTime) form.freqToMs = parseTimeOfDay(*o.andTime, "--and");
    // Only a value that parses as 0 is refused here.
    if (o.every && parseInteger(*o.every) == 0)
        throw Error("--every: 0 is no interval; give a whole number above 0 (and --unit)");
}

void applyEndOptions(const EventOptions& o, TimeEventForm& form) {
    // The flags are summed as integers: --no-end with --end-count gives 2 and throws.
    if (int(o.noEnd) + int(bool(o.endDate)) + int(bool(o.endCount)) + int(bool(o.endDays)) > 1)
        throw Error("--no-end, --end-date, --end-count and --end-days exclude each other");
    if (o.noEnd) form.end = TimeEventForm::Never;
    if (o.endDate) {
        const ScheduleStamp end = parseMoment(*o.endDate, "--end-date");
        form.end = TimeEventForm::Date;
        form.endDate = calendarDayOf(end);
        form.endTimeMs = end.time;
    }
    // An end before the start would leave an event that never fires.
    if (form.end == TimeEventForm::Date && (o.endDate || o.start)) {
        // Builds a comparable stamp from a calendar day and milliseconds into it.
        const auto stamp = [](const CalendarDay& d, int ms) {
            return ScheduleStamp{ms, dateOf(d.year, d.month, d.day)};
        };
        const ScheduleStamp end = stamp(form.endDate, form.endTimeMs);
        if (end < stamp(form.startDate, form.startTimeMs))
            throw Error("--end-date: the end, " + momentText(end) +
                        ", comes before the start; give an end after it (or --no-end)");
    }
    // --end-count and --end-days set the end after the date check; the first check keeps them from
    // meeting --end-date.
    if (o.endCount) {
        form.end = TimeEventForm::EventCount;
        form.eventCount = *o.endCount;
    }
    if (o.endDays) {
        form.end = TimeEventForm::DayCount;
        form.dayCount = *o.endDays;
    }

    // What the options ask for must be what the type does.
    if (form.type == TimeEventForm::OneShot) {
        if (o.onceAt || o.every || o.unit || o.between || o.andTime)
            throw Error(
                "--once-at, --every, --unit, --between and --and set the times of day of a recurring event; "
                "a one-shot event fires once, at --start \"YYYY-MM-DD HH:MM:SS\" (or give --type daily --every-days "
                "1)");
        if (o.noEnd || o.endDate || o.endCount || o.endDays)
            throw Error("A one-shot event has no end: it fires once, at --start");
    }
}

}  // namespace

namespace {

// --every is not listed because web events share it; applyFileOptions refuses it itself.
bool anyTimeOption(const EventOptions& o) {
    return o.start || o.cron || o.catchUp || o.atBoot || o.randomDelay || o.timeZone || o.type || o.everyWeekday ||
           o.everyDays || o.weeks || o.days || o.day || o.months || o.index || o.kind || o.month || o.years ||
           o.onceAt || o.unit || o.between || o.andTime || o.endDate || o.endCount || o.endDays || o.noEnd;
}

// The negative flag is applied second, so it would win if both were set.
void applyFlags(const EventOptions& o, bool& email, bool& log) {
    if (o.email) email = true;
    if (o.noEmail) email = false;
    if (o.log) log = true;
    if (o.noLog) log = false;
}

}  // namespace

void applyFileOptions(const EventOptions& o, FileEventForm& form) {
    if (anyTimeOption(o) || o.every || o.url || o.searchText)
        throw Error("Time and web event options do not apply to a file event");
    applyActionOptions(o, form.action);
    FileCondition& c = form.condition;
    if (o.path) {
        // The service looks from its own folder: a relative path would name another file.
        if (!std::filesystem::path(*o.path).is_absolute())
            throw Error("--path: '" + *o.path + "' is relative; give the full path, starting with /");
        // A missing parent folder only warns; the path is still stored.
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(*o.path).parent_path();
        if (!std::filesystem::is_directory(folder, ec))
            std::fprintf(stderr, "The folder %s does not exist (yet): the event sees no file until it does\n",
                         folder.string().c_str());
        c.path = *o.path;
    }
    // "every" sets runEvery, "once" clears it.
    if (o.run) c.runEvery = choice(*o.run, std::array<const char*, 2>{"once", "every"}, "--run") == 1;
    if (o.when) {
        if (choice(*o.when, std::array<const char*, 2>{"exists", "changes"}, "--when") == 0) form.chooseExist();
        else form.chooseChange();
    }
    if (o.onlyOne) c.oneExecution = true;
    // infinityVisible is asked after --when has been applied, so --when exists --infinite works in
    // one command.
    if (o.infinite) {
        if (!form.infinityVisible()) throw Error("--infinite applies only with --when exists");
        c.oneExecution = false;
        c.infinity = true;
    }
    // --cycles clears both one-execution and endless looping, leaving a counted loop.
    if (o.cycles) {
        c.oneExecution = false;
        c.infinity = false;
        c.cycles = *o.cycles;
    }
    if (o.wait) c.loopWaitMinutes = *o.wait;
    applyFlags(o, c.email, c.log);
}

void applyWebOptions(const EventOptions& o, WebEventForm& form) {
    if (anyTimeOption(o) || o.path || o.run || o.cycles || o.wait || o.onlyOne || o.infinite)
        throw Error("Time and file event options do not apply to a web event");
    applyActionOptions(o, form.action);
    WebCondition& c = form.condition;
    // A period of 0 minutes would never check the page.
    if (o.every && parseInteger(*o.every) == 0)
        throw Error("--every: 0 minutes would never check the page; give 1 or more");
    if (o.every) c.checkMinutes = *o.every;
    if (o.url) c.url = *o.url;
    // "exists" sets whenExists, "not-exists" clears it.
    if (o.when) c.whenExists = choice(*o.when, std::array<const char*, 2>{"exists", "not-exists"}, "--when") == 0;
    if (o.searchText) c.searchText = *o.searchText;
    applyFlags(o, c.email, c.log);
}

}  // namespace orvalo
