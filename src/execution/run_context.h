// What a command gets, made in one place for every run: the service's and the
// window's runs, Test action and orvaloctl test all start their commands from a
// RunContext made by makeRunContext(), and its keeper (command_keeper.h) applies
// it in the child before exec. README's "What a command gets" states it:
//
//   user      whoever runs the event; the event's RUN_AS user when a service runs as root
//             (its groups, gid and uid are set before exec)
//   folder    RUN_FOLDER; else the RUN_AS user's HOME; else the program folder
//   variables PATH, HOME, LOGNAME, USER, SHELL=/bin/sh of that user, LANG of the program,
//             ORVALO_HOME, PWD (the folder), the window's display variables, then the
//             event's RUN_ENV lines (they win; SHELL there picks the shell that runs
//             the command line). Nothing else of the program's environment.
//   umask     RUN_UMASK, else 022
//   stdin     RUN_INPUT's text, else /dev/null; stdout and stderr into the keeper, whose tail goes into the history
//   group     a session and process group of its own
//
// Pure functions over values; the user database is read through platform/.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "eventlist/run_options.h"
#include "platform/user_account.h"

namespace orvalo {

struct RunContext {
    std::string commandLine;
    // A plain command line (plain_command.h) found on the command's PATH: the program
    // and its words, executed without a shell (which runs it should the exec fail).
    std::string program;
    std::vector<std::string> arguments;
    std::string shell = "/bin/sh";  // runs the command line as "<shell> -c <line>"
    std::string folder;
    std::vector<std::string> environment;  // the whole environment, NAME=value
    unsigned umask = kDefaultUmask;
    std::string input;                // its standard input; empty: /dev/null
    std::optional<UserAccount> user;  // set only when the command changes user (root)
    std::size_t keepBytes = 0;        // the last output bytes kept for the history
};

// What the program that runs the events gives every command.
struct RunDefaults {
    std::filesystem::path programFolder;
    std::string lang;  // the program's LANG, passed on when not empty
    // Variables of the program's own passed on as they are (the window's display:
    // DISPLAY, XAUTHORITY, ...); empty for the service.
    std::vector<std::string> passedOn;
    UserAccount runner;          // who runs the events
    bool mayChangeUser = false;  // a service run by root honours RUN_AS
    std::size_t keepBytes = 0;

    // A service's defaults, and the window's (which passes its display on).
    static RunDefaults forService(const std::filesystem::path& programFolder);
    static RunDefaults forWindow(const std::filesystem::path& programFolder);
};

// The context of an event's command. Error with the reason when it cannot run as
// the options say: a RUN_AS user that does not exist, or one that only a service
// run by root could take on.
RunContext makeRunContext(const RunDefaults& defaults, const RunOptions& options, const std::string& commandLine);

// What started the run, as the command reads it: ORVALO_EVENT_ID, ORVALO_EVENT_NAME,
// ORVALO_TRIGGER (time, file, web, test), and ORVALO_FILE or ORVALO_URL when the
// event watches one (empty: left out). They win over the event's own variables.
struct RunOrigin {
    long long event = 0;
    long long run = 0;  // the history's number of the run; 0 when it has none
    std::string name;
    std::string trigger;
    std::string file;
    std::string url;
};
void addRunOrigin(RunContext& context, const RunOrigin& origin);

// Whether the defaults can run the options' user: empty when they can, else why not.
std::string runAsRefusal(const RunDefaults& defaults, const std::string& user);

}  // namespace orvalo
