/*
 * Shows or edits the time events as a crontab through a CommandCore. Printing only reads the list.
 * Editing keeps it locked throughout and writes the listing to a private copy. It then runs the
 * editor on that copy and applies the planned differences, going round again while the plan has
 * errors and the user answers yes.
 */
#include "manager/cli/crontab_edit_command.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "base/error.h"
#include "manager/cli/command_core.h"
#include "manager/core/crontab_edit.h"
#include "platform/atomic_file.h"
#include "platform/text_editor.h"

namespace orvalo {

void printEventsAsCrontab() {
    CommandCore core(false);
    const std::string text = listAsCrontab(*core).text;
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int editEventsAsCrontab() {
    // The list stays locked from the listing to the change: nothing else writes it
    // meanwhile, so the copy's event numbers still mean what they did.
    CommandCore core(true);
    const CrontabListing listed = listAsCrontab(*core);
    const std::filesystem::path file = newPrivateFile("orvalo-crontab.", listed.text);
    // The copy is removed on each return, and when an error unwinds past it.
    struct Remove {
        std::filesystem::path path;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } remove{file};
    for (;;) {
        if (const int status = runTextEditor(file); status != 0) {
            std::fprintf(stderr, "The editor ended with status %d: nothing changed\n", status);
            return 1;
        }
        std::string edited;
        if (!readWholeFile(file, edited)) throw Error("The edited copy " + file.string() + " is gone: nothing changed");
        // An untouched copy ends here with status 0, before any planning.
        if (edited == listed.text) {
            std::printf("No change\n");
            return 0;
        }
        // Each round plans against the first listing, so a retry is still measured against the
        // list as it was read.
        const CrontabEditPlan plan = planCrontabEdit(listed, edited);
        if (plan.errors.empty()) {
            const std::string report = applyCrontabEdit(*core, plan);
            std::fwrite(report.data(), 1, report.size(), stdout);
            return 0;
        }
        for (const std::string& error : plan.errors) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "Errors in the crontab: nothing changed. Do you want to retry the same edit? (y/n) ");
        std::fflush(stderr);
        std::string answer;
        // Only y, Y or yes retries: the editor reopens the same file, which still holds the
        // rejected edit.
        if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes")) {
            std::fprintf(stderr, "\nNothing changed\n");
            return 1;
        }
    }
}

}  // namespace orvalo
