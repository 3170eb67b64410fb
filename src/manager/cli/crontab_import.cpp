#include "manager/cli/crontab_import.h"

#include <cstdio>
#include <iostream>

#include "manager/cli/command_core.h"
#include "manager/core/crontab_file.h"
#include "manager/core/crontab_import.h"

namespace orvalo {

namespace {

std::string readInput(const std::optional<std::string>& file) {
    if (!file) return userCrontab();
    if (*file == "-") return crontabStream(std::cin);
    return crontabFile(*file);
}

}  // namespace

int importCrontab(const std::optional<std::string>& file, bool dryRun, bool enable, bool system) {
    const std::string crontab = readInput(file);
    const CrontabReading reading = crontabReading(file.value_or(""), system);
    if (!reading.note.empty()) std::printf("%s\n", reading.note.c_str());
    // A write is refused while a window holds the list; a dry run only reads it, to
    // say which lines are events already.
    CommandCore core(!dryRun);
    const CrontabImport done =
        importCrontabText(&*core, crontab, !dryRun, enable, reading.system, reading.runAs, reading.source);
    std::fwrite(done.report.data(), 1, done.report.size(), stdout);
    return done.missed ? 1 : 0;
}

}  // namespace orvalo
