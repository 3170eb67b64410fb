// The lines of a crontab as cron reads them: blank lines and comments, environment
// settings (NAME=value, blanks around "=" allowed, the value optionally in quotes)
// and job lines (a schedule, five fields or an @ name, then the command; in a
// system crontab, /etc/crontab or a file of /etc/cron.d, the user to run it as
// comes between them). The importer turns the job lines into events and the
// settings into their environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "schedule/cron_expression.h"

namespace orvalo {

struct CrontabLine {
    enum class Kind { Empty, Setting, Job, Bad };
    Kind kind = Kind::Empty;
    int number = 0;            // 1-based
    std::string text;          // the line as written
    std::string name;          // Setting: the variable
    std::string value;         // Setting: its value, quotes removed
    std::string scheduleText;  // Job: the schedule as written ("30 2 * * 1-5", "@daily")
    CronSchedule schedule;     // Job
    std::string user;          // Job of a system crontab: the user it runs as
    // Job: the rest of the line as cron runs it: up to the first unescaped "%",
    // with "\\%" read as "%".
    std::string command;
    // Job: the command held an unescaped "%": what follows it is the command's
    // standard input, each further unescaped "%" a line break.
    bool percentInCommand = false;
    std::string input;
    // Job with a "%": the command before it looks cut short (an open quote or
    // parenthesis, or a "+" at its end): the "%" was meant for the command.
    bool commandLooksCut = false;
    std::string problem;  // Bad: why the line is no job
};

std::vector<CrontabLine> readCrontab(std::string_view text, bool system = false);

// Whether a crontab is a system one by its place, as cron reads it: /etc/crontab
// and the files of /etc/cron.d (a link to them resolved). Any other file is a
// user's, whatever it holds.
bool isSystemCrontab(const std::string& path);

}  // namespace orvalo
