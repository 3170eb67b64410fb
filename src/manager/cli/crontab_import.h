// orvaloctl import-crontab: a crontab's job lines as time events that fire at
// exactly their moments, with a report line by line.
#pragma once

#include <optional>
#include <string>

namespace orvalo {

// file: a crontab file, "-" for standard input, nothing for `crontab -l`. Prints the
// report; returns 1 when a job line was not imported (or the crontab could not be
// read), else 0. Nothing is written on dryRun. system: the crontab has a user
// column; without it, a file of /etc/cron.d, /etc/crontab or a crontab whose every
// job line names a user there is taken as one.
int importCrontab(const std::optional<std::string>& file, bool dryRun, bool enable, bool system);

}  // namespace orvalo
