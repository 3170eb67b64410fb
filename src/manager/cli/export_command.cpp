#include "manager/cli/export_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/error.h"
#include "base/text.h"
#include "manager/cli/view_commands.h"
#include "manager/core/crontab_edit.h"
#include "platform/atomic_file.h"
#include "eventlist/run_options.h"
#include "platform/program_folder.h"
#include "platform/user_account.h"
#include "schedule/schedule_export.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

namespace {

// systemd expands "%" specifiers in most settings; "%%" is one percent sign.
std::string withoutSpecifiers(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

// A line break would end the line it is written on and start another: a list
// edited by hand could smuggle a directive or a crontab job in with it.
bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// A crontab variable's value as cron reads it back: quoted when blanks at its ends
// or a leading quote would otherwise be lost.
std::string crontabValue(const std::string& value) {
    const bool plain = !value.empty() && value.front() != ' ' && value.back() != ' ' && value.front() != '\'' &&
                       value.front() != '"' && value.front() != '\t' && value.back() != '\t';
    if (plain || value.empty()) return value;
    if (value.find('\'') == std::string::npos) return "'" + value + "'";
    if (value.find('"') == std::string::npos) return "\"" + value + "\"";
    throw Error("the value " + printableExcerpt(value) + " holds both kinds of quotes, which a crontab cannot keep");
}

std::string crontabText(const StoredEvent& event, const std::vector<std::string>& schedules,
                        const std::string& folder) {
    if (holdsLineBreak(event.commandLine))
        throw Error("Event " + event.id + "'s command holds a line break, which a crontab line cannot");
    // cron reads "\\%" as "%": a backslash before a "%" cannot be written at all.
    if (event.commandLine.find("\\%") != std::string::npos)
        throw Error("Event " + event.id +
                    "'s command holds \\% (a backslash before a %), which a crontab line "
                    "cannot keep: cron reads \\% as %");
    const RunOptions options = runOptionsOf(event);
    if (!options.user.empty() && options.user != currentUserAccount().name)
        throw Error("Event " + event.id + " runs as user " + options.user +
                    ", which a user's crontab cannot say: put the "
                    "line in /etc/cron.d with " +
                    options.user + " in its user column");
    if (options.overlap != Overlap::Parallel)
        throw Error("Event " + event.id +
                    " cannot be a crontab line: cron starts a job again while it still runs, and "
                    "the event's overlapping runs are " +
                    overlapName(options.overlap) + " (--overlap)");
    if (options.folder.find("\\%") != std::string::npos)
        throw Error("Event " + event.id +
                    "'s folder holds \\% (a backslash before a %), which a crontab line cannot keep: cron reads "
                    "\\% as %");
    // The folder and umask hold for every command of the line: the shell ends when
    // either cannot be had, so no later command runs elsewhere.
    std::string guarded;
    if (!options.folder.empty()) guarded += "cd " + shellQuoted(options.folder) + " || exit 1; ";
    if (options.umask) guarded += "umask " + umaskText(*options.umask) + " || exit 1; ";
    // cron hands what follows a bare "%" to the command's standard input.
    std::string why;
    const std::string command = crontabCommand(guarded + event.commandLine, options.input, why);
    if (command.empty()) throw Error("Event " + event.id + " cannot be a crontab line: " + why);
    std::string out = "# Orvalo event " + event.id + " \"" + printableExcerpt(event.name, 200) + "\", run in " +
                      printableExcerpt(options.folder.empty() ? folder : options.folder, 4096) + "\n";
    if (!options.environment.empty()) out += "# the variables hold for the lines after them in the crontab\n";
    for (const std::string& variable : options.environment) {
        const auto equals = variable.find('=');
        out += variable.substr(0, equals) + "=" + crontabValue(variable.substr(equals + 1)) + "\n";
    }
    // cron mails a job's output to MAILTO, which holds for the lines after it too.
    if (options.mail == ResultMail::Output && !options.mailTo.empty())
        out += "MAILTO=" + crontabValue(options.mailTo) + "\n";
    else if (options.mail == ResultMail::Never) out += "MAILTO=\"\"\n";
    else if (options.mail || !options.mailTo.empty())
        out += "# its result mail is not carried: cron mails a job's output to MAILTO and nothing else\n";
    for (const std::string& schedule : schedules) out += schedule + " " + command + "\n";
    return out;
}

std::string description(const StoredEvent& event) {
    return "Description=Orvalo event " + event.id + ": " + withoutSpecifiers(printableExcerpt(event.name, 200)) + "\n";
}

std::string timerText(const StoredEvent& event, const std::vector<std::string>& calendars,
                      const ScheduleOptions& options) {
    std::string out = "[Unit]\n" + description(event) + "\n[Timer]\n";
    for (const std::string& calendar : calendars) out += "OnCalendar=" + calendar + "\n";
    if (options.atBoot) out += "OnBootSec=0\n";
    // Missed moments run once after a start only where the event catches up.
    out += options.catchUp ? "Persistent=true\n" : "Persistent=false\n";
    if (options.randomDelaySeconds != 0)
        out += "RandomizedDelaySec=" + std::to_string(options.randomDelaySeconds) + "\n";
    return out + "AccuracySec=1s\n\n[Install]\nWantedBy=timers.target\n";
}

// A command line as the argument of ExecStart=/bin/sh -c: quoted, with systemd's
// specifiers ("%") and variables ("$") kept literal, and every byte outside
// printable ASCII as \xNN (a unit file must be UTF-8; the escape gives the byte).
std::string execStartArgument(const std::string& commandLine) {
    std::string out = "\"";
    for (const unsigned char c : commandLine) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%' || c == '$') out += static_cast<char>(c);  // "%%" and "$$" stand for the sign itself
        if (c < 0x20 || c >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A value in double quotes as systemd reads it: backslash and quote escaped, "%"
// doubled.
std::string unitQuoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return out + "\"";
}

std::string serviceText(const StoredEvent& event, const std::string& programFolder) {
    const RunOptions options = runOptionsOf(event);
    if (options.overlap == Overlap::Queue || options.overlap == Overlap::Replace)
        throw Error("Event " + event.id +
                    " cannot be a systemd timer: systemd does not start a service again while it "
                    "runs, and the event's overlapping runs are " +
                    overlapName(options.overlap) + " (--overlap)");
    // As the event's runs: the folder given, else a run-as user's home, else the program folder.
    const std::string folder = !options.folder.empty() ? options.folder : options.user.empty() ? programFolder : "~";
    if (holdsLineBreak(folder)) throw Error("The program folder's path holds a line break, which a unit file cannot");
    // A line ending in a backslash goes on in the next line of a unit file.
    if (folder.ends_with("\\") || !validUtf8(folder))
        throw Error("Event " + event.id + " cannot be a systemd unit: its folder " + printableExcerpt(folder) +
                    (folder.ends_with("\\") ? " ends in a backslash, which a unit file reads as a line going on"
                                            : " is not UTF-8, which a unit file must be"));
    for (const std::string& variable : options.environment)
        if (!validUtf8(variable))
            throw Error("Event " + event.id + " cannot be a systemd unit: its variable " + printableExcerpt(variable) +
                        " is not UTF-8, which a unit file must be");
    std::string out = "[Unit]\n" + description(event) + "\n[Service]\nType=oneshot\n";
    if (!options.user.empty()) out += "User=" + options.user + "\n";
    out += "WorkingDirectory=" + withoutSpecifiers(folder) + "\n";
    for (const std::string& variable : options.environment) out += "Environment=" + unitQuoted(variable) + "\n";
    if (options.umask) out += "UMask=0" + umaskText(*options.umask) + "\n";
    if (!options.input.empty()) out += "StandardInputData=" + base64(options.input) + "\n";
    if (options.mail || !options.mailTo.empty())
        out += "# its result mail is not carried: systemd mails nothing (OnFailure= can start a unit that does)\n";
    out += "ExecStart=/bin/sh -c " + execStartArgument(event.commandLine) + "\n";
    const double minutes = std::strtod(event.killAfterMins.c_str(), nullptr);
    if (minutes > 0)
        out += "TimeoutStartSec=" + std::to_string(std::llround(std::min(minutes, 525'600.0) * 60)) + "s\n";
    else out += "TimeoutStartSec=infinity\n";
    return out;
}

}  // namespace

void exportEvent(long long id, const std::string& format, const std::optional<std::string>& toFolder) {
    const StoredEvent event = listedTimeEvent(id);
    const Schedule schedule = scheduleFromText(scheduleTextFromField(event.cfgSave), SystemClock::instance());
    const ScheduleStamp now = nowStamp(SystemClock::instance());
    const bool systemd = format == "systemd";
    ScheduleExport made = systemd ? systemdCalendar(schedule, now) : crontabSchedule(schedule, now);
    const ScheduleOptions& options = schedule.options();
    if (!systemd && options.atBoot && made.whyNot.empty()) made.lines.push_back("@reboot");
    if (!systemd && options.catchUp)
        throw Error("Event " + std::to_string(id) +
                    " cannot be a crontab line: it catches up missed runs, and cron "
                    "has no such thing (anacron or a systemd timer does: --format systemd)");
    if (!systemd && options.randomDelaySeconds != 0)
        throw Error("Event " + std::to_string(id) + " cannot be a crontab line: it starts up to " +
                    std::to_string(options.randomDelaySeconds) +
                    " s late at random, and cron has no such thing "
                    "(a systemd timer does: --format systemd)");
    if (made.lines.empty() && !(systemd && options.atBoot && made.whyNot.empty()))
        throw Error("Event " + std::to_string(id) +
                    (systemd ? " cannot be a systemd timer: " : " cannot be a crontab line: ") + made.whyNot);
    if (!systemd) {
        if (toFolder) throw Error("--to writes systemd's unit files; a crontab line goes to standard output");
        std::printf("%s", crontabText(event, made.lines, programFolder().string()).c_str());
        return;
    }
    const std::string unit = "orvalo-event-" + std::to_string(id);
    const std::string timer = timerText(event, made.lines, options),
                      service = serviceText(event, programFolder().string());
    if (!toFolder) {
        std::printf("# %s.timer\n%s\n# %s.service\n%s", unit.c_str(), timer.c_str(), unit.c_str(), service.c_str());
        return;
    }
    const std::filesystem::path folder(*toFolder);
    writeFileAtomically(folder / (unit + ".timer"), timer, 0644);
    writeFileAtomically(folder / (unit + ".service"), service, 0644);
    std::printf("%s\n%s\n", (folder / (unit + ".timer")).c_str(), (folder / (unit + ".service")).c_str());
}

}  // namespace orvalo
