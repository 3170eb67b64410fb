/*
 * Turns a crontab into time events with a report written line by line. Its text comes from crontab
 * -l, a file or a stream, each refused whole above kLargestCrontab. importCrontabText walks the
 * lines readCrontab yields, and settings carry down the file: CRON_TZ or TZ sets the zone, MAILTO
 * the mail address, and other variables build the environment of later jobs. Each job is keyed by
 * command, run options and recurrence words, and matched against the list's time events, so a
 * second import reports "already event N". crontabReading decides beforehand whether a user column
 * is read and which user the jobs run as.
 */
#include "manager/core/crontab_import.h"

#include <chrono>
#include <filesystem>
#include <map>

#include "base/error.h"
#include "base/text.h"
#include "execution/run_context.h"
#include "manager/core/crontab_file.h"
#include "execution/mail_address.h"
#include "manager/core/fire_preview.h"
#include "manager/core/run_description.h"
#include "manager/core/schedule_description.h"
#include "manager/core/time_event_form.h"
#include "platform/atomic_file.h"
#include "platform/helper_process.h"
#include "platform/program_search.h"
#include "platform/time_zone.h"
#include "platform/user_account.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

namespace {

// More than any crontab holds; a larger input is refused whole (a cut one would
// import its last line cut short).
constexpr std::size_t kLargestCrontab = 1 << 20;

// Only text strictly above 1 MiB (1048576 bytes) is refused. The readers below may read past the
// limit, so an oversized input arrives here whole enough to be refused rather than imported cut.
void requireSize(const std::string& text, const std::string& what) {
    if (text.size() > kLargestCrontab)
        throw Error(what + " is larger than " + std::to_string(kLargestCrontab) +
                    " bytes, which no crontab is; "
                    "nothing was imported");
}

}  // namespace

std::string userCrontab() {
    std::string text;
    const auto crontab = findProgramOnPath("crontab");
    if (!crontab) throw Error("crontab is not installed; name the crontab file to import, or - for standard input");
    // The helper gets no input and a 10 second deadline. The callback appends each piece and
    // returns whether the text is still within kLargestCrontab.
    const HelperResult result =
        runHelper(*crontab, {"-l"}, "", std::chrono::steady_clock::now() + std::chrono::seconds(10), nullptr,
                  [&](std::string_view piece) {
                      text.append(piece);
                      return text.size() <= kLargestCrontab;
                  });
    // The size is checked before the exit status, so an output too large is reported as that and
    // not as a failed listing.
    requireSize(text, "The output of crontab -l");
    // A timeout, a signal or any nonzero status counts as no crontab, with the helper's error text
    // added when there is one.
    if (result.end != HelperEnd::Exited || result.exitStatus != 0)
        throw Error("crontab -l did not list a crontab" + (result.error.empty() ? "" : ": " + result.error));
    return text;
}

std::string crontabFile(const std::string& path) {
    std::string text;
    // The limit passed is one byte past kLargestCrontab, so a file just over it still reaches
    // requireSize and is refused. A false return is reported as no file.
    if (!readWholeFile(path, text, kLargestCrontab + 1)) throw Error("There is no file " + path);
    requireSize(text, "The file " + path);
    return text;
}

std::string crontabStream(std::istream& in) {
    std::string text;
    char buffer[65536];
    // The input is read in 64 KiB blocks while the text is within the limit. gcount() still counts
    // the short last block that read() returns at end of input. The last block can carry the text
    // up to 64 KiB past the limit, which requireSize then refuses.
    while (text.size() <= kLargestCrontab && in.read(buffer, sizeof buffer).gcount() > 0)
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    requireSize(text, "The standard input");
    return text;
}

namespace {

// The schedule's words without its start, which each import sets anew.
std::string recurrenceWords(const Schedule& schedule) {
    // The search for the closing ';' starts two bytes on, past the one that opens "; from ". The
    // text is cut up to but not including that closing ';', so "A; from B; C" becomes "A; C". With
    // no later ';', everything from "; from" on is dropped.
    std::string words = describeSchedule(schedule);
    if (const auto from = words.find("; from "); from != std::string::npos) {
        const auto next = words.find(';', from + 2);
        words.erase(from, next == std::string::npos ? std::string::npos : next - from);
    }
    return words;
}

// What makes two time events the same job: command, how it runs, and when.
std::string jobKey(const std::string& command, const RunOptions& run, const std::string& recurrence) {
    // The fields are joined with byte 0x1f, so the same characters split differently between
    // fields give different keys. A run without mail adds an empty field.
    return command + '\x1f' + run.user + '\x1f' + run.folder + '\x1f' + environmentField(run.environment) + '\x1f' +
           inputField(run.input) + '\x1f' + (run.mail ? resultMailName(*run.mail) : "") + '\x1f' + run.mailTo + '\x1f' +
           recurrence;
}

// The time events of the list by their job key.
std::map<std::string, long long> existingJobs(const ManagerCore& core) {
    std::map<std::string, long long> jobs;
    // Only records with an ID number and of kind Time count. emplace keeps the first ID when two
    // records give the same key.
    for (const StoredEvent& record : core.readListFile()) {
        const auto id = record.idNumber();
        if (!id || record.kind() != EventKind::Time) continue;
        try {
            // Each record's schedule is rebuilt from its stored text with the system clock. Its
            // recurrence words then match those importCrontabText builds from a crontab line.
            const Schedule schedule = scheduleFromText(scheduleTextFromField(record.cfgSave), SystemClock::instance());
            jobs.emplace(jobKey(record.commandLine, runOptionsOf(record), recurrenceWords(schedule)), *id);
        } catch (const std::exception&) {
            // A record that cannot be read is no job to compare with.
        }
    }
    return jobs;
}

// A crontab line in the report: tabs, which crontabs use between fields, stay
// tabs; other control characters show as '?'.
std::string shownLine(std::string_view text) {
    std::string shown;
    // Each tab-free piece passes through printableExcerpt with a 200 byte cap. No more pieces are
    // added once the shown text is over 200 bytes.
    for (std::size_t start = 0;;) {
        const std::size_t tab = text.find('\t', start);
        shown += printableExcerpt(text.substr(start, tab == std::string_view::npos ? tab : tab - start), 200);
        if (tab == std::string_view::npos || shown.size() > 200) return shown;
        shown += '\t';
        start = tab + 1;
    }
}

}  // namespace

CrontabReading crontabReading(const std::string& path, bool system) {
    CrontabReading reading;
    // Two imports of different files name their events apart.
    if (!path.empty() && path != "-") reading.source = std::filesystem::path(path).filename().string();
    // The place of the file counts even without --system.
    reading.system = system || isSystemCrontab(path);
    // A system crontab skips the owner check below, since every line names its own user.
    if (reading.system) {
        reading.note = "a system crontab: each job runs as the user its line names";
        return reading;
    }
    // The file's owner matters only when root reads a named file. For crontab -l, standard input
    // or a user other than root, runAs stays "" and jobs run as this program's user.
    if (path.empty() || path == "-" || !runningAsRoot()) return reading;
    const std::optional<uid_t> owner = fileOwner(path);
    if (!owner || *owner == currentUserAccount().uid) return reading;
    const std::optional<UserAccount> account = findUserAccountById(*owner);
    // An owner with no account is refused for the whole file, rather than running its jobs as some
    // other user.
    if (!account)
        throw Error("The file " + path + " belongs to user " + std::to_string(*owner) +
                    ", who is not a user of this machine: its jobs would run as nobody cron knows");
    reading.runAs = account->name;
    reading.note = "a crontab of user " + account->name + " (the file's owner): each job runs as " + account->name +
                   "; --system reads a user column";
    return reading;
}

CrontabImport importCrontabText(ManagerCore* core, std::string_view crontab, bool write, bool enable, bool system,
                                const std::string& runAs, const std::string& source) {
    CrontabImport out;
    // A second import of the same lines adds nothing.
    const std::map<std::string, long long> jobs =
        core != nullptr ? existingJobs(*core) : std::map<std::string, long long>{};
    // The variables set so far, in order: each job gets those above it.
    std::vector<std::string> variables;
    std::string zone;                   // CRON_TZ or TZ above the line
    // Unset means no MAILTO was seen, so the run's mail is left as it is. "" means MAILTO= was
    // seen, so the job mails nothing.
    std::optional<std::string> mailTo;  // MAILTO above the line
    const UserAccount owner = currentUserAccount();
    const auto say = [&](const std::string& line) { out.report += line + "\n"; };
    const auto notImported = [&](const std::string& why) {
        say("  not imported: " + why);
        out.missed = true;
    };
    // One moment serves the whole import, so every form's defaults and the upcomingFires check
    // share it.
    const ScheduleStamp now = nowStamp(SystemClock::instance());
    for (const CrontabLine& line : readCrontab(std::string(crontab), system)) {
        // Blank lines and comments stay out of the report.
        if (line.kind == CrontabLine::Kind::Empty) continue;
        say("line " + std::to_string(line.number) + ": " + shownLine(line.text));
        if (line.kind == CrontabLine::Kind::Bad) {
            notImported(line.problem);
            continue;
        }
        if (line.kind == CrontabLine::Kind::Setting) {
            if (line.name == "CRON_TZ" || line.name == "TZ") {
                // The zone of the job lines after it, as cronie reads CRON_TZ.
                try {
                    // TimeZone::named is called only to test the name. If it throws, zone keeps
                    // its earlier value. An empty value goes back to the machine's zone.
                    if (!line.value.empty()) (void)TimeZone::named(line.value);
                    zone = line.value;
                    say(line.value.empty() ? "  taken: the job lines after it run in the machine's time zone"
                                           : "  taken: the job lines after it run in " + line.value + " time");
                } catch (const Error& e) {
                    say(std::string("  not taken: ") + e.what());
                }
            } else if (line.name == "MAILTO") {
                // As cron mails a job's output: to MAILTO, when the job printed something.
                if (line.value.empty()) {
                    mailTo = "";
                    say("  taken: the job lines after it mail nothing");
                } else if (mailboxAddresses(line.value).empty() || controlCharacterIn(line.value)) {
                    say("  not taken: it holds no e-mail address");
                } else {
                    mailTo = line.value;
                    const bool server = core != nullptr && !core->settings().mail.smtpServer.empty();
                    say("  taken: the job lines after it mail their output to " + printableExcerpt(line.value) +
                        " when they print something" +
                        (server ? "" : " (once an SMTP server is set: orvaloctl email --server ...)"));
                }
            } else {
                try {
                    const std::string variable = checkedVariable(line.name + "=" + line.value);
                    // An earlier value of the same name is removed, so the latest one wins and
                    // moves to the end. A=1, B=2, A=3 leaves B=2, A=3. The prefix includes "=", so
                    // A does not remove AB.
                    std::erase_if(variables, [&](const std::string& v) { return v.starts_with(line.name + "="); });
                    variables.push_back(variable);
                    say("  taken: the job lines after it get it");
                } catch (const Error& e) {
                    say(std::string("  not taken: ") + e.what());
                }
            }
            continue;
        }
        TimeEventForm form = TimeEventForm::defaults(toLocalDateTime(now));
        form.type = TimeEventForm::Cron;
        form.cron = line.scheduleText;
        form.atBoot = line.schedule.atReboot();
        form.timeZone = zone;
        Schedule schedule;
        try {
            controlsToSchedule(form, schedule);
        } catch (const std::exception& e) {
            notImported(e.what());
            continue;
        }
        // An @reboot job has no fires to check. Any other job must have at least one fire from
        // now, which a date like 0 0 31 2 * never gives.
        if (!form.atBoot && upcomingFires(schedule, now, 1).empty()) {
            notImported("its fields name no moment that ever comes, so cron never runs it either");
            continue;
        }
        // As whom and where cron runs the job.
        const std::string user = system ? line.user : runAs;
        // "" stands for the importing user, whose account was read once before the loop.
        std::optional<UserAccount> account = user.empty() ? std::optional<UserAccount>(owner) : findUserAccount(user);
        if (!account) {
            notImported("it runs as user " + printableExcerpt(user) + ", and there is no such user on this machine");
            continue;
        }
        // A non-empty answer is the reason this user cannot be run as. It fails only this line,
        // and the import goes on.
        if (const std::string refusal = runAsRefusal(RunDefaults::forService(""), user); !refusal.empty()) {
            notImported(refusal);
            continue;
        }
        ActionFields action;
        action.commandLine = line.command;
        action.run.user = user;
        // The folder starts at the account's home. An absolute HOME among the variables replaces
        // it, so HOME=/srv/app starts jobs there. A relative HOME only goes into the environment.
        action.run.folder = account->home;
        for (const std::string& variable : variables) {
            action.run.environment += variable + "\n";
            if (variable.starts_with("HOME=") && variable.size() > 5 && variable[5] == '/')
                action.run.folder = variable.substr(5);
        }
        action.run.input = line.input;
        if (mailTo) {
            action.run.mail = mailTo->empty() ? ResultMail::Never : ResultMail::Output;
            action.run.mailTo = *mailTo;
        }
        try {
            // Only this line is skipped, and the lines after it are still read.
            action.action();  // a command the list cannot hold whole is this line's fault alone
        } catch (const std::exception& e) {
            notImported(e.what());
            continue;
        }
        RunOptions runOptions;
        try {
            runOptions = action.run.options();
        } catch (const std::exception&) {
            // action() has checked them already.
        }
        const std::string words = describeSchedule(schedule) + (user.empty() ? "" : ", as " + user);
        // Said before what is done with the line, so a dry run says it too.
        const auto warnings = [&] {
            if (line.percentInCommand)
                say("  its command ends at the first %, as under cron, and reads the rest as its standard input" +
                    std::string(line.commandLooksCut
                                    ? "; the command looks cut there (" + printableExcerpt(line.command, 80) +
                                          "): write \\% for a % the command itself needs"
                                    : ""));
            if (const std::string missing = missingStartFolder(runOptions); !missing.empty())
                say("  warning: " + missing);
        };
        // The key is built from the same fields existingJobs uses, with the recurrence words
        // stripped of their start date.
        if (const auto same = jobs.find(jobKey(line.command, runOptions, recurrenceWords(schedule)));
            same != jobs.end()) {
            say("  already event " + std::to_string(same->second) + ": " + words);
            warnings();
            continue;
        }
        // A dry run counts what it would add and never touches core, which may be null here.
        if (!write) {
            ++out.events;
            say("  would add: " + words);
            warnings();
            continue;
        }
        action.name = source + " line " + std::to_string(line.number);
        try {
            // An error here stops the whole import, unlike the errors of a single line above.
            const long long id = core->eventCommands().addTimeEvent(action, form);
            ++out.events;
            if (enable) core->eventCommands().enable(id);
            say("  event " + std::to_string(id) + ": " + words);
            warnings();
        } catch (const std::exception& e) {
            // What was added stays, and the report says where it stopped.
            notImported(e.what());
            say("stopped: the lines after this one were not read");
            return out;
        }
    }
    return out;
}

}  // namespace orvalo
