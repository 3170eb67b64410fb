#include "execution/web_page_fetch.h"

#include <cstdio>

#include "base/text.h"
#include "execution/net_request.h"
#include "platform/atomic_file.h"
#include "platform/helper_process.h"
#include "platform/program_folder.h"

namespace orvalo {

namespace {

// The page file, opened at the first byte (or at the end, for an empty page).
struct PageFile {
    const std::filesystem::path* path;
    std::FILE* file = nullptr;
    bool failed = false;

    bool open() {
        if (file == nullptr && !failed) {
            file = openPrivateFileForWriting(*path);  // a link planted at its name is never followed
            failed = file == nullptr;
        }
        return file != nullptr;
    }
    ~PageFile() {
        if (file != nullptr) std::fclose(file);
    }
};

}  // namespace

FetchResult fetchPage(const std::string& url, const std::filesystem::path& file, const std::string& userAgent,
                      const FetchLimits& limits, const std::atomic<bool>* abort, FetchDetail* detail) {
    const NetRequest request{{"url", url},
                             {"user_agent", userAgent},
                             {"connect_seconds", std::to_string(limits.connect.count())},
                             {"total_seconds", std::to_string(limits.total.count())},
                             {"max_bytes", std::to_string(limits.maxBytes)}};
    PageFile page{&file};
    std::uint64_t written = 0;
    bool tooLarge = false;
    // The last bytes are held back until the end: the helper's trailer follows the page.
    constexpr std::size_t kHeldBack = 1024;
    std::string held;
    const auto writeOut = [&](std::string_view bytes) {
        if (written + bytes.size() > limits.maxBytes) {
            tooLarge = true;
            return false;
        }
        written += bytes.size();
        return page.open() && std::fwrite(bytes.data(), 1, bytes.size(), page.file) == bytes.size();
    };
    // The helper keeps its own time limits; this one only covers a helper that hangs.
    const auto deadline = std::chrono::steady_clock::now() + limits.total + std::chrono::seconds(10);
    const HelperResult helper = runHelper(netHelperProgram(), {"fetch"}, encodeNetRequest(request), deadline, abort,
                                          [&](std::string_view piece) {
                                              held.append(piece);
                                              if (held.size() <= kHeldBack) return true;
                                              const std::size_t out = held.size() - kHeldBack;
                                              const bool ok = writeOut(std::string_view(held).substr(0, out));
                                              held.erase(0, out);
                                              return ok;
                                          });
    FetchDetail how;
    const std::size_t trailer = held.rfind(kFetchTrailer);
    if (trailer != std::string::npos) {
        const std::string end = held.substr(trailer + kFetchTrailer.size());
        if (end.starts_with("status=")) how.httpStatus = parseInteger(end.substr(7)).value_or(0);
        if (end.starts_with("error=")) how.reason = printableExcerpt(end.substr(6), 300);
        held.erase(trailer);
    }
    const bool done = helper.end == HelperEnd::Exited && helper.exitStatus == kNetDone && trailer != std::string::npos;
    if (done && writeOut(held) && page.open() && std::fflush(page.file) == 0) {
        if (detail != nullptr) *detail = how;
        return FetchResult::Fetched;
    }
    if (page.file != nullptr) {
        std::fclose(page.file);
        page.file = nullptr;
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
    const bool helperTooLarge = helper.end == HelperEnd::Exited && helper.exitStatus == kNetTooLarge;
    if (how.reason.empty()) {
        if (tooLarge || helperTooLarge) how.reason = "the page is larger than its limit";
        else if (helper.end == HelperEnd::Aborted) how.reason = "stopped";
        else if (helper.end == HelperEnd::TimedOut) how.reason = "the network helper did not answer in time";
        else if (helper.end == HelperEnd::NotStarted)
            how.reason = "the network helper cannot be started: " + helper.error;
        else if (page.failed) how.reason = "the page file cannot be written";
        else how.reason = "the transfer failed";
    }
    if (detail != nullptr) *detail = how;
    return tooLarge || helperTooLarge ? FetchResult::TooLarge : FetchResult::Failed;
}

}  // namespace orvalo
