#include "manager/cli/export_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/error.h"
#include "base/text.h"
#include "manager/cli/view_commands.h"
#include "platform/atomic_file.h"
#include "platform/program_folder.h"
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

std::string crontabText(const EventRecord& event, const std::vector<std::string>& schedules, const std::string& folder) {
    if (holdsLineBreak(event.commandLine)) throw Error("Event " + event.id + "'s command holds a line break, which a crontab line cannot");
    // cron hands what follows a bare "%" to the command's standard input.
    std::string command;
    for (const char c : event.commandLine) command += c == '%' ? std::string("\\%") : std::string(1, c);
    std::string out = "# Orvalo event " + event.id + " \"" + printableExcerpt(event.name, 200) + "\", run in " +
                      printableExcerpt(folder, 4096) + "\n";
    for (const std::string& schedule : schedules) out += schedule + " " + command + "\n";
    return out;
}

std::string description(const EventRecord& event) {
    return "Description=Orvalo event " + event.id + ": " + withoutSpecifiers(printableExcerpt(event.name, 200)) + "\n";
}

std::string timerText(const EventRecord& event, const std::vector<std::string>& calendars) {
    std::string out = "[Unit]\n" + description(event) + "\n[Timer]\n";
    for (const std::string& calendar : calendars) out += "OnCalendar=" + calendar + "\n";
    // Orvalo runs a time event's missed moments once when it starts again; a timer
    // that fires at the machine's start instead would be another schedule.
    return out + "Persistent=false\nAccuracySec=1s\n\n[Install]\nWantedBy=timers.target\n";
}

// A command line as the argument of ExecStart=/bin/sh -c: quoted, with systemd's
// specifiers ("%") and variables ("$") kept literal.
std::string execStartArgument(const std::string& commandLine) {
    std::string out = "\"";
    for (const unsigned char c : commandLine) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%' || c == '$') out += static_cast<char>(c);  // "%%" and "$$" stand for the sign itself
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string serviceText(const EventRecord& event, const std::string& folder) {
    if (holdsLineBreak(folder)) throw Error("The program folder's path holds a line break, which a unit file cannot");
    std::string out = "[Unit]\n" + description(event) + "\n[Service]\nType=oneshot\nWorkingDirectory=" +
                      withoutSpecifiers(folder) +
                      "\nExecStart=/bin/sh -c " + execStartArgument(event.commandLine) + "\n";
    const double minutes = std::strtod(event.killAfterMins.c_str(), nullptr);
    if (minutes > 0) out += "TimeoutStartSec=" + std::to_string(std::llround(std::min(minutes, 525'600.0) * 60)) + "s\n";
    else out += "TimeoutStartSec=infinity\n";
    return out;
}

}  // namespace

void exportEvent(long long id, const std::string& format, const std::optional<std::string>& toFolder) {
    const EventRecord event = listedTimeEvent(id);
    const Schedule schedule = scheduleFromText(scheduleTextFromField(event.cfgSave), SystemClock::instance());
    const ScheduleStamp now = nowStamp(SystemClock::instance());
    const bool systemd = format == "systemd";
    const ScheduleExport made = systemd ? systemdCalendar(schedule, now) : crontabSchedule(schedule, now);
    if (made.lines.empty())
        throw Error("Event " + std::to_string(id) + (systemd ? " cannot be a systemd timer: " : " cannot be a crontab line: ") +
                    made.whyNot);
    if (!systemd) {
        if (toFolder) throw Error("--to writes systemd's unit files; a crontab line goes to standard output");
        std::printf("%s", crontabText(event, made.lines, programFolder().string()).c_str());
        return;
    }
    const std::string unit = "orvalo-event-" + std::to_string(id);
    const std::string timer = timerText(event, made.lines), service = serviceText(event, programFolder().string());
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
