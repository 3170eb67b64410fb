#include "execution/page_check.h"

#include <algorithm>

#include "base/text.h"
#include "execution/page_search.h"
#include "platform/atomic_file.h"

namespace orvalo {

PageChecks::PageChecks(std::filesystem::path programFolder, std::string userAgent, FetchLimits limits, Log log)
    : folder_(std::move(programFolder)), userAgent_(std::move(userAgent)), limits_(limits), log_(std::move(log)) {}

std::string PageChecks::checkLine(long long id, const RunInputs& r, bool service) {
    const std::string idText = std::to_string(id);
    return service ? "Test web condition to run event" + idText + " URL :" + r.url + " Search :" + r.searchText +
                         " command:" + r.commandLine
                   : "Test web condition to run event" + idText + " URL :" + r.url + " Search string:" + r.searchText +
                         " Execute command:" + r.commandLine;
}

std::filesystem::path PageChecks::pageFile(long long id) const {
    return folder_ / ("tmp" + std::to_string(id) + ".web");
}

std::filesystem::path PageChecks::fetchFile(long long id, std::uint64_t run) const {
    return folder_ / (".tmp" + std::to_string(id) + ".web." + std::to_string(run));
}

std::unique_ptr<PageFetch> PageChecks::fetch(long long id, std::uint64_t run, const RunInputs& inputs) const {
    return std::make_unique<PageFetch>(inputs.url, fetchFile(id, run), userAgent_, limits_);
}

void PageChecks::removeLeftovers(const std::filesystem::path& programFolder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(programFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".tmp") && name.find(".web.") != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
    }
}

PageChecks::Decision PageChecks::decide(long long id, std::uint64_t run, const RunInputs& r, PageFetch& fetch,
                                        bool stopping) {
    const std::string idText = std::to_string(id);
    FetchDetail detail;
    const FetchResult result = fetch.finish(&detail);
    if (result == FetchResult::TooLarge)
        log_("Web page of event " + idText + " is larger than " + std::to_string(limits_.maxBytes) +
             " bytes; it counts as not fetched");
    Decision d;
    d.fetched = result == FetchResult::Fetched;
    std::string text;
    std::error_code ec;
    bool noAnswer = result == FetchResult::NoAnswer;
    try {
        // A link put in the page's place meanwhile is not read through.
        if (d.fetched) readWholeFile(fetchFile(id, run), text, limits_.maxBytes, false);
    } catch (const IoError& e) {
        d.fetched = false;
        noAnswer = true;  // the page came, but cannot be read here
        detail.reason = e.what();
    }
    // The page file holds the last page fetched, and none after a check that fetched none.
    if (d.fetched) std::filesystem::rename(fetchFile(id, run), pageFile(id), ec);
    else std::filesystem::remove(pageFile(id), ec);
    std::filesystem::remove(fetchFile(id, run), ec);
    // Whatever the server answers is the page; an error status is said, as a failure is.
    std::string trouble;
    if (noAnswer) {
        // Not a page that is missing: the check did not happen, so neither kind of
        // event may take it for an answer.
        if (!stopping) {
            noteTrouble(id, "was not checked: " + detail.reason);
            d.notStarted = "the web page " + printableExcerpt(r.url, 200) + " was not checked: " + detail.reason;
        }
        return d;
    }
    if (!d.fetched && result != FetchResult::TooLarge) trouble = "could not be fetched: " + detail.reason;
    else if (d.fetched && detail.httpStatus >= 400) trouble = "answered HTTP " + std::to_string(detail.httpStatus);
    noteTrouble(id, trouble);
    d.met = webConditionMet(d.fetched, d.fetched && pageContains(text, r.searchText), r.runWhenFound);
    if (!d.met && !d.fetched && !stopping)
        d.notStarted = "the web page " + printableExcerpt(r.url, 200) + " " +
                       (result == FetchResult::TooLarge ? "is larger than its limit" : trouble);
    return d;
}

void PageChecks::noteTrouble(long long id, const std::string& trouble) {
    const auto it = trouble_.find(id);
    const std::string page = "Web page of event " + std::to_string(id);
    if (trouble.empty()) {
        if (it == trouble_.end()) return;
        log_(page + " is fetched again");
        trouble_.erase(it);
        return;
    }
    if (it != trouble_.end() && it->second == trouble) return;
    // Once per streak: a dead server checked every minute says so once.
    log_(page + " " + trouble);
    trouble_[id] = trouble;
}

}  // namespace orvalo
