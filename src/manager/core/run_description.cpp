#include "manager/core/run_description.h"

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

}  // namespace

std::string describeRunOptions(const RunOptions& o) {
    std::string text =
        o.folder.empty() ? (o.user.empty() ? "in the program folder" : "in the home of " + o.user) : "in " + o.folder;
    text += o.user.empty() ? ", as whoever runs the events" : ", as " + o.user + " (under a service run by root)";
    text += ", umask " + umaskText(o.umask.value_or(kDefaultUmask));
    if (!o.environment.empty()) {
        text += ", with " + std::to_string(o.environment.size()) +
                (o.environment.size() == 1 ? " variable" : " variables") + " of its own (";
        for (std::size_t i = 0; i < o.environment.size(); ++i)
            text += (i > 0 ? ", " : "") + o.environment[i].substr(0, o.environment[i].find('='));
        text += ")";
    }
    return text + "; a trigger while a run is going " + overlapWords(o.overlap);
}

}  // namespace orvalo
