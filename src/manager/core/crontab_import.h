// A crontab's job lines as the time events that fire at exactly their moments, with
// a report line by line: what orvaloctl import-crontab prints and the window's
// "Import crontab..." shows before it asks.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "manager/core/manager_core.h"

namespace orvalo {

struct CrontabImport {
    std::string report;
    bool missed = false;     // a job line was not imported, or would not be
    std::size_t events = 0;  // the events added, or that would be
};

// The crontab of the user running this (`crontab -l`); raises Error when cron is
// not installed or the user has none.
std::string userCrontab();
// A crontab file; raises Error when there is none, or when it is larger than any
// crontab (1 MiB): it is never cut.
std::string crontabFile(const std::string& path);
// A crontab read from a stream (standard input), with the same limit.
std::string crontabStream(std::istream& in);

// With write, adds the events (enabled when enable) and takes MAILTO as the notify
// address when none is set; without, reports what would happen. core may be null
// without write. A system crontab's jobs run as their line's user (which only a
// service run by root can do); every job gets the variables set above it (SHELL
// picks the shell) and starts in HOME, as under cron: the crontab's HOME, else
// the home of the user it runs as.
// runAs: the user a user's crontab's jobs run as, "" for this program's user.
// source: the file's name, which names the events ("<source> line 7").
CrontabImport importCrontabText(ManagerCore* core, std::string_view crontab, bool write, bool enable,
                                bool system = false, const std::string& runAs = "",
                                const std::string& source = "crontab");

// How a crontab file is read when imported: a system one has a user column; a
// user's file that root imports runs as the file's owner, as cron runs a user's
// crontab as that user. A line for the import's report says which.
struct CrontabReading {
    bool system = false;
    std::string runAs;
    std::string note;                // "" when nothing is to be said
    std::string source = "crontab";  // the file's name, or "crontab" for crontab -l and
};
// path: the file ("" for crontab -l, "-" for the standard input); system: --system.
CrontabReading crontabReading(const std::string& path, bool system);

}  // namespace orvalo
