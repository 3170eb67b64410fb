/*
 * Turns the time events into crontab text, reads an edited copy back into a plan, and carries the
 * plan out. listAsCrontab keeps each job line it prints in CrontabListing.lines, keyed by event
 * ID. planCrontabEdit compares the edited lines with that map, so it must get the listing that the
 * user edited. applyCrontabEdit makes its changes through EventCommands after taking a copy of the
 * list file's bytes, and writes that copy back when a change throws.
 */
#include "manager/core/crontab_edit.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include "base/error.h"
#include "base/text.h"
#include "manager/core/crontab_file.h"
#include "manager/core/event_commands.h"
#include "manager/core/fire_preview.h"
#include "platform/atomic_file.h"
#include "schedule/schedule_export.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

namespace {

// The same tag starts the comment above each job line when listing and marks a tagged line when
// reading the edit.
constexpr std::string_view kTag = "# event ";

// The schedule of a job line for the event, or why there is none.
std::string crontabScheduleOf(const Schedule& schedule, std::string& why) {
    const ScheduleOptions& options = schedule.options();
    // The checks run in order and the first reason wins. A boot-only schedule returns "@reboot"
    // only when none of the three checks before it set a reason.
    if (options.catchUp) why = "it catches up missed runs, which cron does not";
    else if (options.randomDelaySeconds != 0) why = "it starts late at random, which cron does not";
    else if (!options.timeZone.empty()) why = "its schedule is read in " + options.timeZone + " time";
    else if (schedule.bootOnly()) return "@reboot";
    else if (options.atBoot) why = "it runs at boot and at its moments, which takes two crontab lines";
    if (!why.empty()) return {};
    // Cron schedules go out as their own text; other kinds are converted by crontabSchedule,
    // counting from now.
    if (schedule.recurringType() == ScheduleRecurringKind::Cron) return schedule.cronText();
    const ScheduleExport made = crontabSchedule(schedule, nowStamp(SystemClock::instance()));
    if (made.lines.size() == 1) return made.lines[0];
    // No line gives the converter's reason; three lines give "its moments take 3 crontab lines".
    why = made.lines.empty() ? made.whyNot : "its moments take " + std::to_string(made.lines.size()) + " crontab lines";
    return {};
}

// The event's job line, or why a crontab line cannot say it.
std::string jobLineOf(const StoredEvent& record, std::string& why) {
    if (record.kind() != EventKind::Time) {
        // Any kind that is neither Time nor File is reported as a web event.
        why = record.kind() == EventKind::File ? "a file event" : "a web event";
        return {};
    }
    // A schedule or option that cannot be read becomes the reason, so the event is listed as not
    // editable instead of failing the listing.
    try {
        const Schedule schedule = scheduleFromText(scheduleTextFromField(record.cfgSave), SystemClock::instance());
        const std::string when = crontabScheduleOf(schedule, why);
        if (when.empty()) return {};
        const std::string command = crontabCommand(record.commandLine, runOptionsOf(record).input, why);
        // An empty command means crontabCommand has set the reason.
        return command.empty() ? std::string() : when + " " + command;
    } catch (const std::exception& e) {
        why = e.what();
        return {};
    }
}

}  // namespace

std::string crontabCommand(const std::string& commandLine, const std::string& input, std::string& why) {
    // The first reason found wins. The backslash loop below runs only while no reason is set, and
    // stops at the first bad backslash.
    if (commandLine.find_first_of("\r\n") != std::string::npos) why = "its command holds a line break";
    else if (commandLine.find("\\%") != std::string::npos)
        why = "its command holds \\% (a backslash before a %), which cron reads as %";
    for (std::size_t at = 0; why.empty() && (at = input.find('\\', at)) != std::string::npos; ++at)
        if (at + 1 == input.size() || input[at + 1] == '%' || input[at + 1] == '\n')
            why = "its standard input holds a backslash before a % or a line break, which cron reads as an escape";
    if (!why.empty()) return {};
    std::string out;
    for (const char c : commandLine) out += c == '%' ? std::string("\\%") : std::string(1, c);
    if (input.empty()) return out;
    out += '%';
    // The command line "date +%H" with the input "a\nb" gives "date +\%H%a%b".
    for (const char c : input) out += c == '%' ? std::string("\\%") : c == '\n' ? std::string("%") : std::string(1, c);
    return out;
}

CrontabListing listAsCrontab(ManagerCore& core) {
    CrontabListing listing;
    std::string text =
        "# Orvalo's time events as a crontab. Change, add or remove job lines and save:\n"
        "# the line under \"# event N: name\" is event N; a line without one becomes a new\n"
        "# event (enabled); removing a line deletes its event. An event keeps its name,\n"
        "# folder, user and variables; disabled ones stay disabled.\n";
    std::string others;
    for (const StoredEvent& record : core.readListFile()) {
        const auto id = record.idNumber();
        if (!id || record.deleted()) continue;
        std::string why;
        const std::string line = jobLineOf(record, why);
        // The name is cut to a printable excerpt of at most 200 characters, both in the title and
        // in the list of others.
        const std::string title = kTag.data() + record.id + ": " + printableExcerpt(record.name, 200);
        if (line.empty()) {
            others += "#   event " + record.id + ": " + printableExcerpt(record.name, 200) + " (" + why + ")\n";
            continue;
        }
        text += "\n" + title + (record.enabled() ? "" : " (disabled)") + "\n" + line + "\n";
        // The line kept is the exact text printed, so an untouched line matches it again after
        // trimBlanks.
        listing.lines.emplace(*id, line);
    }
    text += "\n# Not editable here, and not changed by an edit:" + (others.empty() ? " none\n" : "\n" + others);
    listing.text = text;
    return listing;
}

CrontabEditPlan planCrontabEdit(const CrontabListing& listed, std::string_view edited) {
    CrontabEditPlan plan;
    std::set<long long> seen;
    // A tag applies only to the job line right under its comment, on line tagLine + 1.
    long long tag = -1;  // the event the next job line is; -1: a new one
    int tagLine = 0;
    const auto fail = [&](int line, const std::string& why) {
        plan.errors.push_back("line " + std::to_string(line) + ": " + why);
    };
    for (const CrontabLine& line : readCrontab(edited)) {
        // A comment names the job line right under it: one whose line was removed
        // names nothing, and the line after a gap is a new one.
        if (line.number != tagLine + 1) tag = -1;
        const std::string_view body = trimBlanks(line.text);
        if (line.kind == CrontabLine::Kind::Empty) {
            if (body.starts_with(kTag)) {
                const std::string_view rest = body.substr(kTag.size());
                const auto id = parseInteger(rest.substr(0, rest.find(':')));
                // A negative ID, or one that is not a number, leaves the comment as an ordinary
                // comment.
                if (id && *id >= 0) {
                    tag = *id;
                    tagLine = line.number;
                }
            }
            continue;
        }
        if (line.kind == CrontabLine::Kind::Setting) {
            fail(line.number,
                 "a variable is not taken here; give an event its own with orvaloctl edit ID --env NAME=VALUE");
            continue;
        }
        if (line.kind == CrontabLine::Kind::Bad) {
            fail(line.number, line.problem);
            // A bad line uses up the tag, so the line after it is not taken as that event.
            tag = -1;
            continue;
        }
        CrontabChange change;
        change.line = line.number;
        change.scheduleText = line.scheduleText;
        change.command = line.command;
        change.input = line.input;
        if (tag >= 0) {
            const long long id = tag;
            // The tag is used up whether or not the checks below pass.
            tag = -1;
            const auto was = listed.lines.find(id);
            // An ID that is not in the listing is refused rather than added as a new event.
            if (was == listed.lines.end()) {
                fail(tagLine, "event " + std::to_string(id) +
                                  " is not one of the events listed; remove this comment to add the line as a new "
                                  "event");
                continue;
            }
            // The first use of an ID claims it; any later comment naming the same ID is an error.
            if (!seen.insert(id).second) {
                fail(tagLine, "event " + std::to_string(id) + " is named twice");
                continue;
            }
            // An unchanged line makes no change, but its ID is already in seen, so the event is
            // not deleted below.
            if (trimBlanks(line.text) == was->second) continue;
            change.kind = CrontabChange::Kind::Edit;
            change.event = id;
            // The listed line is read again with readCrontab so that its schedule text can be
            // compared field for field with the edited one.
            change.scheduleChanged = readCrontab(was->second + "\n").front().scheduleText != line.scheduleText;
        }
        // Each line is checked as the event it becomes.
        try {
            Schedule schedule;
            schedule.setRecurringType(ScheduleRecurringKind::Cron);
            schedule.setCron(line.scheduleText);
            // A boot-only schedule has no moments, so it skips the check for an upcoming moment.
            if (!schedule.bootOnly() && upcomingFires(schedule, nowStamp(SystemClock::instance()), 1).empty())
                throw Error("its fields name no moment that ever comes");
            ActionFields action;
            action.commandLine = line.command;
            action.run.input = line.input;
            (void)action.action();
            (void)action.run.options();
        } catch (const std::exception& e) {
            fail(line.number, e.what());
            continue;
        }
        plan.changes.push_back(change);
    }
    // Each listed event that no comment named is deleted. These deletes come after all adds and
    // edits in the plan.
    for (const auto& [id, text] : listed.lines)
        if (seen.count(id) == 0) {
            CrontabChange removed;
            removed.kind = CrontabChange::Kind::Delete;
            removed.event = id;
            plan.changes.push_back(removed);
        }
    return plan;
}

std::string applyCrontabEdit(ManagerCore& core, const CrontabEditPlan& plan) {
    // A plan with any error changes nothing at all.
    if (!plan.errors.empty()) throw Error("The crontab has errors: nothing changed");
    std::filesystem::path listPath;
    {
        // The lock is held only to learn the list's path; the copy below is read from that path.
        ManagerCore::ListLock lock(core);
        listPath = core.listCopy().openedPath();
    }
    std::string before;
    // Without an existing list there is nothing to put back after a failure.
    const bool hadList = readWholeFile(listPath, before);
    std::string report;
    EventCommands& events = core.eventCommands();
    try {
        for (const CrontabChange& change : plan.changes) {
            if (change.kind == CrontabChange::Kind::Delete) {
                events.deleteEvent(change.event);
                report += "event " + std::to_string(change.event) + " deleted\n";
                continue;
            }
            ActionFields action;
            // Defaults are taken from the local time now; an edit replaces them with the event's
            // own form.
            TimeEventForm form = TimeEventForm::defaults(toLocalDateTime(nowStamp(SystemClock::instance())));
            bool wasEnabled = true;
            if (change.kind == CrontabChange::Kind::Edit) {
                std::tie(action, form) = events.timeEventForm(change.event);
                // Read before the edit, so that an event that was enabled is enabled again after
                // editTimeEvent.
                wasEnabled = events.record(change.event).enabled();
            } else {
                action.name = events.proposedName(EventKind::Time);
            }
            action.commandLine = change.command;
            action.run.input = change.input;
            // An edit that changed only the command or the input keeps the event's form as it is,
            // schedule type included.
            if (change.kind == CrontabChange::Kind::Add || change.scheduleChanged) {
                form.type = TimeEventForm::Cron;
                form.cron = change.scheduleText;
                form.atBoot = change.scheduleText == "@reboot";
            }
            const std::string at = "line " + std::to_string(change.line) + ": ";
            if (change.kind == CrontabChange::Kind::Edit) {
                events.editTimeEvent(change.event, action, form);
                if (wasEnabled) events.enable(change.event);
                report += at + "event " + std::to_string(change.event) + " changed\n";
            } else {
                const long long id = events.addTimeEvent(action, form);
                // A new event is enabled because a crontab line runs as soon as it is saved.
                events.enable(id);
                report += at + "event " + std::to_string(id) + " added\n";
            }
        }
    } catch (const std::exception& e) {
        // Puts back the list's bytes as they were before the first change, with mode 0600 only
        // when the file has no mode of its own.
        if (hadList) writeFileAtomically(listPath, before, 0600, FileModes::KeepExisting);
        throw Error(std::string(e.what()) + "; the list was put back as it was: nothing changed");
    }
    // "No change" covers a plan whose every line was unchanged.
    return report.empty() ? "No change\n" : report;
}

}  // namespace orvalo
