/*
 * Turns an event's RunOptions into one line of words, and checks whether the folder its command
 * would start in exists. describeRunOptions always names the place, the user and the umask, then
 * adds the event's own variables, its input size and the overlap behaviour, and adds result mail
 * only when it is set. missingStartFolder falls back to the user's home when no folder is given,
 * and answers "" whenever there is nothing to report.
 */
#include "manager/core/run_description.h"

#include <filesystem>

#include "platform/user_account.h"

namespace orvalo {

namespace {

const char* overlapWords(Overlap overlap) {
    switch (overlap) {
        case Overlap::Parallel: return "starts another beside it";
        case Overlap::Skip: return "is skipped";
        case Overlap::Queue: return "starts when it ends (one waits at most)";
        case Overlap::Replace: return "closes it, then starts";
    }
    return "";
}

const char* mailWords(ResultMail mail) {
    switch (mail) {
        case ResultMail::Never: return "never";
        case ResultMail::Failure: return "after a failure";
        case ResultMail::Always: return "after every run";
        case ResultMail::Output: return "when the command prints something";
    }
    return "";
}

}  // namespace

std::string describeRunOptions(const RunOptions& o) {
    std::string text =
        o.folder.empty() ? (o.user.empty() ? "in the program folder" : "in the home of " + o.user) : "in " + o.folder;
    text += o.user.empty() ? ", as whoever runs the events" : ", as " + o.user + " (under a service run by root)";
    // An unset umask is shown as kDefaultUmask, so the line always names one.
    text += ", umask " + umaskText(o.umask.value_or(kDefaultUmask));
    if (!o.environment.empty()) {
        text += ", with " + std::to_string(o.environment.size()) +
                (o.environment.size() == 1 ? " variable" : " variables") + " of its own (";
        for (std::size_t i = 0; i < o.environment.size(); ++i)
            text += (i > 0 ? ", " : "") + o.environment[i].substr(0, o.environment[i].find('='));
        text += ")";
    }
    if (!o.input.empty())
        text += ", reading " + std::to_string(o.input.size()) + (o.input.size() == 1 ? " byte" : " bytes") +
                " on its standard input";
    text += std::string("; a trigger while a run is going ") + overlapWords(o.overlap);
    if (o.mail || !o.mailTo.empty()) {
        // With only an address set, the kind reads "as the settings say".
        text += "; result mail: " + std::string(o.mail ? mailWords(*o.mail) : "as the settings say");
        // An unset mail compares unequal to Never, so an address alone is still named.
        if (o.mail != ResultMail::Never) text += o.mailTo.empty() ? " (to the notify address)" : " to " + o.mailTo;
    }
    return text;
}

}  // namespace orvalo

namespace orvalo {

std::string missingStartFolder(const RunOptions& o) {
    std::string folder = o.folder;
    std::string whose;
    if (folder.empty() && !o.user.empty()) {
        const std::optional<UserAccount> account = findUserAccount(o.user);
        if (!account) return {};  // a run says who is missing
        folder = account->home;
        whose = " (the home of " + o.user + ")";
    }
    std::error_code ec;
    // No folder and no user gives "". With ec passed, a path that cannot be checked does not
    // throw; is_directory answers false and the folder is reported missing.
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
    return "the folder its command starts in, " + folder + whose +
           ", does not exist: its runs will not start until it does (--folder gives it another)";
}

}  // namespace orvalo
