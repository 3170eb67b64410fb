/*
 * Lets the user edit text the way crontab -e does. newPrivateFile writes the text to a fresh
 * private temporary file. runTextEditor then runs the chosen editor on that file through /bin/sh
 * and waits for it, passing its exit status back.
 */
#include "platform/text_editor.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/program_search.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace orvalo {

std::filesystem::path newPrivateFile(std::string_view prefix, std::string_view text) {
    const char* folder = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path; otherwise the file goes in /tmp.
    std::string name =
        std::string(folder != nullptr && *folder == '/' ? folder : "/tmp") + "/" + std::string(prefix) + "XXXXXX";
    // mkstemp replaces the trailing XXXXXX in name in place, so name afterwards holds the real
    // path that is returned.
    UniqueFd file(::mkstemp(name.data()));  // 0600, O_EXCL
    if (!file) throw SystemError(errno, "cannot make a file in the temporary folder");
    if (!writeAll(file.get(), text)) {
        const int error = errno;
        ::unlink(name.c_str());
        throw SystemError(error, "cannot write " + name);
    }
    return name;
}

int runTextEditor(const std::filesystem::path& file) {
    std::string editor;
    for (const char* variable : {"VISUAL", "EDITOR"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            editor = value;
            break;
        }
    if (editor.empty()) editor = findProgramOnPath("editor") ? "editor" : "vi";
    // The file reaches the script as "$1", so spaces or shell characters in its path stay one
    // word, while the unquoted editor text may carry options.
    const std::string script = editor + " \"$1\"";
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", script.c_str(), "sh", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // The wait is restarted when a signal interrupts it; any other failure returns -1.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orvalo
