/*
 * Runs the network helper with an encoded request and streams its output into the page file. The
 * last kHeldBack bytes stay in memory because the helper's trailer ends the stream. finish parses
 * that trailer and writes the rest of the page only when the helper exited with kNetDone and sent
 * a trailer; otherwise it deletes the file and picks a reason and result. A caller drives
 * PageFetch by polling outputFd and endFd and calling advance. fetchPage is that loop, with an
 * abort flag and the deadline.
 */
#include "execution/web_page_fetch.h"

#include <cstdio>
#include <optional>
#include <poll.h>

#include "base/text.h"
#include "execution/net_request.h"
#include "platform/atomic_file.h"
#include "platform/descriptor_wait.h"
#include "platform/helper_process.h"
#include "platform/program_folder.h"

namespace orvalo {

namespace {

// The last bytes are held back until the end: the helper's trailer follows the page.
constexpr std::size_t kHeldBack = 1024;

}  // namespace

// Shared by the helper's output callback and finish. written counts the page bytes passed to
// writeOut, held is the unwritten tail, and finished tells the destructor to keep the file.
struct PageFetch::State {
    std::filesystem::path path;
    FetchLimits limits;
    std::FILE* file = nullptr;
    bool fileFailed = false;
    std::uint64_t written = 0;
    bool tooLarge = false;
    std::string held;
    std::optional<HelperProcess> helper;
    std::optional<HelperEnd> ended;  // stopped from outside
    bool finished = false;

    // The page file, opened at the first byte (or at the end, for an empty page).
    bool open() {
        // fileFailed makes a failed open final, so later writes never retry it.
        if (file == nullptr && !fileFailed) {
            file = openPrivateFileForWriting(path);  // a link planted at its name is never followed
            fileFailed = file == nullptr;
        }
        return file != nullptr;
    }
    bool writeOut(std::string_view bytes) {
        // Only page bytes count. Example: with maxBytes 10 and 8 already written, a 3-byte piece
        // sets tooLarge and none of it is written.
        if (written + bytes.size() > limits.maxBytes) {
            tooLarge = true;
            return false;
        }
        written += bytes.size();
        // The count comes before open, so the file is created only once a byte is due to be
        // written.
        return open() && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    bool take(std::string_view piece) {
        held.append(piece);
        // Example: if held grows to 1500 bytes, the first 476 are written and the last 1024 are
        // kept.
        if (held.size() <= kHeldBack) return true;
        const std::size_t out = held.size() - kHeldBack;
        // The result goes back to the helper's advance as the callback's answer.
        const bool ok = writeOut(std::string_view(held).substr(0, out));
        held.erase(0, out);
        return ok;
    }
    void closeFile() {
        if (file != nullptr) std::fclose(file);
        file = nullptr;
    }
};

PageFetch::PageFetch(const std::string& url, std::filesystem::path file, const std::string& userAgent,
                     const FetchLimits& limits)
    : state_(std::make_unique<State>()),
      // The helper keeps its own time limits; this one only covers a helper that hangs.
      deadline_(std::chrono::steady_clock::now() + limits.total + std::chrono::seconds(10)) {
    state_->path = std::move(file);
    state_->limits = limits;
    const NetRequest request{{"url", url},
                             {"user_agent", userAgent},
                             {"connect_seconds", std::to_string(limits.connect.count())},
                             {"total_seconds", std::to_string(limits.total.count())},
                             {"max_bytes", std::to_string(limits.maxBytes)}};
    // The helper starts here, with every request field passed as text.
    state_->helper.emplace(netHelperProgram(), std::vector<std::string>{"fetch"}, encodeNetRequest(request));
}

PageFetch::~PageFetch() {
    state_->closeFile();
    // A fetch given up before its end leaves no part of a page behind.
    std::error_code ec;
    if (!state_->finished) std::filesystem::remove(state_->path, ec);
}

int PageFetch::outputFd() const { return state_->helper->outputFd(); }

int PageFetch::endFd() const { return state_->helper->endFd(); }

void PageFetch::advance() {
    state_->helper->advance([this](std::string_view piece) { return state_->take(piece); });
}

// An outside stop counts as done at once, without waiting for the helper.
bool PageFetch::done() const { return state_->ended || state_->helper->done(); }

void PageFetch::stop(bool timedOut) {
    // The first stop wins; a later call does not turn timed-out into aborted or the reverse.
    if (!state_->ended) state_->ended = timedOut ? HelperEnd::TimedOut : HelperEnd::Aborted;
}

FetchResult PageFetch::finish(FetchDetail* detail) {
    State& s = *state_;
    s.finished = true;
    // A stopped fetch ends the helper with the reason stop recorded; otherwise the helper's own
    // result is taken.
    const HelperResult helper = s.ended ? s.helper->end(*s.ended) : s.helper->result();
    FetchDetail how;
    // rfind takes the last marker, so marker text inside the page body stays part of the page.
    const std::size_t trailer = s.held.rfind(kFetchTrailer);
    if (trailer != std::string::npos) {
        const std::string end = s.held.substr(trailer + kFetchTrailer.size());
        // A status that does not parse gives 0.
        if (end.starts_with("status=")) how.httpStatus = parseInteger(end.substr(7)).value_or(0);
        if (end.starts_with("error=")) how.reason = printableExcerpt(end.substr(6), 300);
        // The trailer is cut off so that only page bytes are flushed below.
        s.held.erase(trailer);
    }
    const bool done = helper.end == HelperEnd::Exited && helper.exitStatus == kNetDone && trailer != std::string::npos;
    // An empty page still reaches open here, so a Fetched result always leaves a file, even an
    // empty one.
    if (done && s.writeOut(s.held) && s.open() && std::fflush(s.file) == 0) {
        s.closeFile();
        if (detail != nullptr) *detail = how;
        return FetchResult::Fetched;
    }
    s.closeFile();
    std::error_code ec;
    std::filesystem::remove(s.path, ec);
    const bool helperTooLarge = helper.end == HelperEnd::Exited && helper.exitStatus == kNetTooLarge;
    // Only the helper's own verdict says a page could not be fetched; anything else
    // (anyone able to signal the helper's user can end it) leaves the page unknown.
    const bool verdict = helper.end == HelperEnd::Exited && trailer != std::string::npos &&
                         (helper.exitStatus == kNetDone || helper.exitStatus == kNetFailed || helperTooLarge);
    // The checks run in this order: size, stop, timeout, no start, file, signal, no verdict. An
    // error= reason from the trailer is kept as it is.
    if (how.reason.empty()) {
        if (s.tooLarge || helperTooLarge) how.reason = "the page is larger than its limit";
        else if (helper.end == HelperEnd::Aborted) how.reason = "stopped";
        else if (helper.end == HelperEnd::TimedOut) how.reason = "the network helper did not answer in time";
        else if (helper.end == HelperEnd::NotStarted)
            how.reason = "the network helper cannot be started: " + helper.error;
        else if (s.fileFailed) how.reason = "the page file cannot be written";
        else if (helper.end == HelperEnd::Exited && helper.exitStatus > 128)
            how.reason = "the network helper was ended by signal " + std::to_string(helper.exitStatus - 128);
        else if (!verdict)
            how.reason =
                "the network helper ended without an answer (exit status " + std::to_string(helper.exitStatus) + ")";
        else how.reason = "the transfer failed";
    }
    if (detail != nullptr) *detail = how;
    if (s.tooLarge || helperTooLarge) return FetchResult::TooLarge;
    // Example: a helper that exits with kNetFailed after a trailer gives Failed. A helper ended by
    // a signal, or a file that could not be opened, gives NoAnswer.
    return verdict && !s.fileFailed ? FetchResult::Failed : FetchResult::NoAnswer;
}

FetchResult fetchPage(const std::string& url, const std::filesystem::path& file, const std::string& userAgent,
                      const FetchLimits& limits, const std::atomic<bool>* abort, FetchDetail* detail) {
    PageFetch fetch(url, file, userAgent, limits);
    while (!fetch.done()) {
        // The flag is read after every poll, and the poll waits at most 100 ms.
        if (abort != nullptr && abort->load()) {
            fetch.stop();
            break;
        }
        if (std::chrono::steady_clock::now() >= fetch.deadline()) {
            fetch.stop(true);
            break;
        }
        pollfd fds[2] = {{fetch.outputFd(), POLLIN, 0}, {fetch.endFd(), POLLIN, 0}};
        // The abort flag is looked at every tenth of a second.
        pollUntil(fds, std::min(fetch.deadline(), std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
        // advance runs after each poll, even when it timed out with nothing readable.
        fetch.advance();
    }
    return fetch.finish(detail);
}

}  // namespace orvalo
