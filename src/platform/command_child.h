// Starting an event's command from its keeper (a single-threaded process, so it
// may fork): the child takes a session and process group of its own, its standard
// input from a text given (a sealed in-memory file) or /dev/null, and its output into a pipe, the umask, the user's
// groups, gid and uid (when it runs as another user), the working folder and the environment, then executes the program
// directly or the command line through the shell; a direct exec that fails falls back to the shell, which reports as it
// always has. The signals a keeper ignores (SIGPIPE, SIGHUP, and SIGCHLD in a
// spawner's keeper) are set back to their defaults; the keeper is started with all
// the others at theirs.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/child_process.h"

namespace orvalo {

struct CommandSpawn {
    std::string commandLine;
    std::string shell = "/bin/sh";
    std::string program;  // when set: executed directly with arguments
    std::vector<std::string> arguments;
    std::string folder;
    std::vector<std::string> environment;
    unsigned umask = 022;
    std::string input;  // the standard input's text; empty: /dev/null
    // When set: the child takes these groups, gid and uid before exec (root only).
    std::optional<uid_t> uid;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// The child's output is its standard output and error. Raises SystemError with
// what failed ("cannot enter the working folder /x: ...", "cannot become user 1001:
// ...", "cannot execute /bin/sh: ...") when the command did not start.
Child startCommandChild(const CommandSpawn& spawn);

}  // namespace orvalo
