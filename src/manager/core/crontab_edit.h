// The event list as a crontab to edit, as crontab -e offers one (orvaloctl
// edit-crontab, list --crontab): each time event that one crontab line can say
// is a job line right under a "# event N: name" comment; the others are listed as
// comments that an edit does not touch. An edited copy asks for changes: a job
// line changed edits its event (schedule, command, standard input; the rest of
// the event stays), a line without its comment adds an event (enabled, as a
// crontab line runs), a line removed deletes its event. Nothing changes unless
// every line of the copy is good.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "manager/core/manager_core.h"

namespace orvalo {

struct CrontabListing {
    std::string text;
    std::map<long long, std::string> lines;  // each editable event's job line as listed
};
CrontabListing listAsCrontab(ManagerCore& core);

// A command line and its standard input as one crontab command: "%" escaped, the
// input after a bare "%" with its line breaks as "%". Empty with why set when
// crontab cannot keep them (a line break, a backslash before a "%").
std::string crontabCommand(const std::string& commandLine, const std::string& input, std::string& why);

struct CrontabChange {
    enum class Kind { Add, Edit, Delete };
    Kind kind = Kind::Add;
    long long event = -1;  // Edit, Delete
    int line = 0;          // Add, Edit: the line of the copy
    std::string scheduleText;
    bool scheduleChanged = false;
    std::string command;
    std::string input;
};
struct CrontabEditPlan {
    std::vector<CrontabChange> changes;
    std::vector<std::string> errors;  // "line 7: ...", in line order
};
CrontabEditPlan planCrontabEdit(const CrontabListing& listed, std::string_view edited);

// Applies a plan without errors; what it did, a line each. When a change fails,
// the list is put back as it was and the error raised.
std::string applyCrontabEdit(ManagerCore& core, const CrontabEditPlan& plan);

}  // namespace orvalo
