// The page checks of web events' runs, as the run engine makes them: each fetches
// its event's page through the network helper and decides by the page whether the
// command runs. A check fetches into a file of its own (.tmp<ID>.web.<run>), which
// becomes the event's page file tmp<ID>.web when the page has come: checks of one
// event may go side by side (a server that hangs is no reason to hold the next
// check), and the page file always holds a whole page. What is wrong with an
// event's page (it cannot be fetched, is too large, answers an error status) is
// said once per streak in the log. One thread: the engine's.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "execution/run.h"
#include "execution/web_page_fetch.h"

namespace orvalo {

class PageChecks {
public:
    using Log = std::function<void(const std::string& line)>;
    PageChecks(std::filesystem::path programFolder, std::string userAgent, FetchLimits limits, Log log);

    // The check's log line: the service's words, or the window's.
    static std::string checkLine(long long id, const RunInputs& inputs, bool service);
    // Starts run's fetch of the event's page.
    std::unique_ptr<PageFetch> fetch(long long id, std::uint64_t run, const RunInputs& inputs) const;
    // Removes the checks' own files that a crash left behind; only the holder of the
    // folder's lock may.
    static void removeLeftovers(const std::filesystem::path& programFolder);

    struct Decision {
        bool met = false;
        bool fetched = false;
        std::string notStarted;  // why its command does not run, for the history; "" for no row
    };
    Decision decide(long long id, std::uint64_t run, const RunInputs& inputs, PageFetch& fetch, bool stopping);

private:
    // Says what is wrong with the event's page when that changes ("" for nothing).
    void noteTrouble(long long id, const std::string& trouble);
    std::filesystem::path pageFile(long long id) const;
    std::filesystem::path fetchFile(long long id, std::uint64_t run) const;

    std::filesystem::path folder_;
    std::string userAgent_;
    FetchLimits limits_;
    Log log_;
    std::map<long long, std::string> trouble_;  // what was last said of each page
};

}  // namespace orvalo
