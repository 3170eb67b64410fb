/*
 * Builds a command line that execs the program with each argument shell-quoted, gives it our
 * environment plus the extra variables, and waits for it until a deadline set once from limit. A
 * child still running at the deadline is ended and nothing is returned.
 */
#include "platform/program_run.h"

#include "base/text.h"
#include "platform/child_process.h"

namespace orvalo {

std::optional<unsigned> runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& extraEnvironment, std::chrono::milliseconds limit) {
    ChildOptions options;
    options.commandLine = "exec " + shellQuoted(program.string());
    // Quoting keeps spaces or shell characters in an argument as one word.
    for (const std::string& argument : arguments) options.commandLine += " " + shellQuoted(argument);
    options.environment = childEnvironment();
    options.environment.insert(options.environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    Child child = startChild(options);
    if (const auto end = waitForChild(child, std::chrono::steady_clock::now() + limit)) return end->code();
    endChild(child);  // hung: it does not outlive the wait
    return std::nullopt;
}

}  // namespace orvalo
