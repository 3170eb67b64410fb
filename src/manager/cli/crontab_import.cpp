#include "manager/cli/crontab_import.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "manager/cli/command_core.h"
#include "manager/core/crontab_file.h"
#include "manager/core/schedule_description.h"
#include "manager/core/time_event_form.h"
#include "platform/atomic_file.h"
#include "platform/helper_process.h"
#include "platform/program_search.h"
#include "schedule/cron_translation.h"

namespace orvalo {

namespace {

std::string readInput(const std::optional<std::string>& file) {
    std::string text;
    if (file && *file == "-") return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (file) {
        if (!readWholeFile(*file, text, 1 << 20)) throw Error("There is no file " + *file);
        return text;
    }
    const char* path = std::getenv("PATH");
    const auto crontab = findProgram("crontab", path != nullptr ? path : "/usr/bin:/bin", "");
    if (!crontab) throw Error("crontab is not installed; name the crontab file to import, or - for standard input");
    const HelperResult result = runHelper(*crontab, {"-l"}, "", std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                          nullptr, [&](std::string_view piece) {
                                              text.append(piece);
                                              return text.size() < (1u << 20);
                                          });
    if (result.end != HelperEnd::Exited || result.exitStatus != 0)
        throw Error("crontab -l did not list a crontab" + (result.error.empty() ? "" : ": " + result.error));
    return text;
}

}  // namespace

int importCrontab(const std::optional<std::string>& file, bool dryRun, bool enable) {
    const std::vector<CrontabLine> lines = readCrontab(readInput(file));
    std::optional<CommandCore> core;
    if (!dryRun) core.emplace(true);  // refused while a window holds the list
    const std::int32_t today = nowStamp(SystemClock::instance()).date;
    bool missed = false;
    for (const CrontabLine& line : lines) {
        if (line.kind == CrontabLine::Kind::Empty) continue;
        std::printf("line %d: %s\n", line.number, printableExcerpt(line.text, 200).c_str());
        if (line.kind == CrontabLine::Kind::Bad) {
            std::printf("  not imported: %s\n", line.problem.c_str());
            missed = true;
            continue;
        }
        if (line.kind == CrontabLine::Kind::Setting) {
            if (line.name == "CRON_TZ" || line.name == "TZ") {
                std::printf("  not taken: Orvalo fires at the machine's local time, whatever a crontab's time zone\n");
            } else if (line.name == "MAILTO") {
                const bool unset = dryRun ? true : (*core)->settings().notifyEmail.empty();
                if (line.value.empty() || !unset) {
                    std::printf("  not taken: the notify address is set already, or this one is empty\n");
                } else {
                    if (!dryRun) (*core)->setNotifyEmail(line.value);
                    std::printf("  the notify address%s\n", dryRun ? " would become it" : " now");
                }
            } else {
                std::printf("  not taken: set it in the commands that need it\n");
            }
            continue;
        }
        if (line.schedule.atReboot()) {
            std::printf("  not imported: @reboot names no moment; Orvalo runs no event when the machine starts\n");
            missed = true;
            continue;
        }
        if (line.percentInCommand) {
            std::printf("  not imported: cron turns a %% in the command into its standard input; write \\%% for a %%\n");
            missed = true;
            continue;
        }
        const CronSchedules made = schedulesForCron(*line.schedule.expression, today);
        if (made.schedules.empty()) {
            std::printf("  not imported: %s\n", made.whyNot.c_str());
            missed = true;
            continue;
        }
        for (const Schedule& schedule : made.schedules) {
            const std::string words = describeSchedule(schedule);
            if (dryRun) {
                std::printf("  would add: %s\n", words.c_str());
                continue;
            }
            ActionFields action;
            action.name = (*core)->proposedName(EventKind::Time);
            action.commandLine = line.command;
            TimeEventForm form = TimeEventForm::defaults(toLocalDateTime(nowStamp(SystemClock::instance())));
            scheduleToControls(schedule, form);
            const long long id = (*core)->addTimeEvent(action, form);
            if (enable) (*core)->enable(id);
            std::printf("  event %lld: %s\n", id, words.c_str());
        }
    }
    return missed ? 1 : 0;
}

}  // namespace orvalo
