/*
 * Builds the RunContext a command is started with, from the program's RunDefaults and an event's
 * RunOptions. commonDefaults fills what the service and the window share: forService lets a root
 * service change user, and forWindow passes the display variables on. makeRunContext checks a
 * RUN_AS user through runAsRefusal, picks the folder, and builds the environment in a fixed order
 * in which a later put replaces an earlier name. It then resolves a plain command line to a
 * program on that environment's PATH. addRunOrigin is applied afterwards, so its variables
 * override the event's own.
 */
#include "execution/run_context.h"

#include <cstdlib>

#include "base/error.h"
#include "base/text.h"
#include "execution/plain_command.h"
#include "platform/program_search.h"

namespace orvalo {

namespace {

// The PATH every command starts with, whatever the program's own PATH is; a RUN_ENV line may
// replace it, and findProgram then searches the replaced one.
constexpr const char* kCommandPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The window's variables that let a command reach the user's desktop session.
constexpr const char* kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                             "XDG_RUNTIME_DIR"};

// With no '=' the whole string is the name, so even a malformed line compares by name.
std::string_view nameOf(std::string_view assignment) { return assignment.substr(0, assignment.find('=')); }

// Sets or replaces the variable, keeping the order of first appearance.
void put(std::vector<std::string>& environment, std::string assignment) {
    const std::string_view name = nameOf(assignment);
    for (std::string& existing : environment)
        if (nameOf(existing) == name) {
            // Replaced where it stands, so a variable set again keeps the position of its first
            // appearance.
            existing = std::move(assignment);
            return;
        }
    environment.push_back(std::move(assignment));
}

std::string valueIn(const std::vector<std::string>& environment, std::string_view name) {
    for (const std::string& variable : environment)
        if (nameOf(variable) == name) return variable.substr(name.size() + 1);
    return {};
}

RunDefaults commonDefaults(const std::filesystem::path& programFolder) {
    RunDefaults defaults;
    defaults.programFolder = programFolder;
    if (const char* lang = std::getenv("LANG"); lang != nullptr) defaults.lang = lang;
    defaults.runner = currentUserAccount();
    return defaults;
}

}  // namespace

RunDefaults RunDefaults::forService(const std::filesystem::path& programFolder) {
    RunDefaults defaults = commonDefaults(programFolder);
    // Only a service running as root may honour RUN_AS; the window never does.
    defaults.mayChangeUser = runningAsRoot();
    return defaults;
}

RunDefaults RunDefaults::forWindow(const std::filesystem::path& programFolder) {
    RunDefaults defaults = commonDefaults(programFolder);
    for (const char* name : kDisplayVariables)
        if (const char* value = std::getenv(name); value != nullptr)
            defaults.passedOn.push_back(std::string(name) + "=" + value);
    return defaults;
}

std::string runAsRefusal(const RunDefaults& defaults, const std::string& user) {
    // Running as the runner's own name needs no root and no account check.
    if (user.empty() || user == defaults.runner.name) return {};
    if (!defaults.mayChangeUser)
        return "the event runs as user " + user + ", and only a service run by root runs commands as another user; " +
               "this program runs as " + defaults.runner.name;
    if (!findUserAccount(user)) return "the event runs as user " + user + ", and there is no such user on this machine";
    if (const std::string why = accountRefusal(user); !why.empty())
        return "the event runs as user " + user + ", and " + why + ", so cron would not run it either";
    return {};
}

RunContext makeRunContext(const RunDefaults& defaults, const RunOptions& options, const std::string& commandLine) {
    RunContext context;
    context.commandLine = commandLine;
    context.keepBytes = defaults.keepBytes;
    context.umask = options.umask.value_or(kDefaultUmask);
    context.input = options.input;

    UserAccount user = defaults.runner;
    // A RUN_AS naming the runner itself leaves context.user empty, so no user change happens and
    // the folder defaults to the program folder.
    if (!options.user.empty() && options.user != defaults.runner.name) {
        if (const std::string refusal = runAsRefusal(defaults, options.user); !refusal.empty()) throw Error(refusal);
        // runAsRefusal returns empty here only after findUserAccount found the user, so the
        // dereference follows that check.
        user = *findUserAccount(options.user);
        context.user = user;
    }

    const std::filesystem::path defaultFolder =
        context.user ? std::filesystem::path(user.home) : defaults.programFolder;
    // A relative RUN_FOLDER is taken from the program folder: "out/../logs" becomes
    // "<programFolder>/logs". An absolute one replaces the program folder under path's operator/.
    context.folder = options.folder.empty() ? defaultFolder.string()
                                            : (defaults.programFolder / options.folder).lexically_normal().string();

    std::vector<std::string>& env = context.environment;
    env = {kCommandPath, "HOME=" + user.home, "LOGNAME=" + user.name, "USER=" + user.name, "SHELL=/bin/sh"};
    if (!defaults.lang.empty()) env.push_back("LANG=" + defaults.lang);
    env.push_back("ORVALO_HOME=" + defaults.programFolder.string());
    for (const std::string& variable : defaults.passedOn) put(env, variable);
    // A hand-edited list may hold names no shell takes (or a function's export):
    // such lines are dropped, not handed to a command.
    for (const std::string& variable : options.environment)
        if (validVariableName(nameOf(variable)) && variable.find('=') != std::string::npos) put(env, variable);
    // As a shell sets it on start, so the direct start gives what the shell gives.
    put(env, "PWD=" + context.folder);

    // A relative SHELL from RUN_ENV is ignored, and the default /bin/sh stays.
    if (const std::string shell = valueIn(env, "SHELL"); !shell.empty() && shell.front() == '/') context.shell = shell;
    if (auto words = plainCommandWords(commandLine)) {
        // The environment's PATH is searched, with relative names taken from the run folder; when
        // nothing is found, program stays empty and the shell runs the line.
        if (auto program = findProgram(words->front(), valueIn(env, "PATH"), context.folder)) {
            context.program = std::move(*program);
            context.arguments = std::move(*words);
        }
    }
    return context;
}

void addRunOrigin(RunContext& context, const RunOrigin& origin) {
    std::vector<std::string>& env = context.environment;
    put(env, "ORVALO_EVENT_ID=" + std::to_string(origin.event));
    put(env, "ORVALO_EVENT_NAME=" + origin.name);
    // Run 0 has no history number, so ORVALO_RUN_ID is left out rather than set to 0.
    if (origin.run != 0) put(env, "ORVALO_RUN_ID=" + std::to_string(origin.run));
    put(env, "ORVALO_TRIGGER=" + origin.trigger);
    if (!origin.file.empty()) put(env, "ORVALO_FILE=" + origin.file);
    if (!origin.url.empty()) put(env, "ORVALO_URL=" + origin.url);
}

}  // namespace orvalo
