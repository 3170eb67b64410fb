// Fetches a web page into a file through the network helper (orvalo-net, libcurl):
// http and https only, redirects too, honouring http_proxy, https_proxy and no_proxy.
// Whatever body the server answers (an error page too) is the page; an address that
// cannot be fetched at all, a transfer that fails, passes its time limits, grows
// beyond the size limit or is aborted counts as not fetched, and then no file is
// left behind. The page file is written here, never through a link. Thread-safe;
// each call has its own helper.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orvalo {

struct FetchLimits {
    std::chrono::seconds connect{30};
    std::chrono::seconds total{120};
    std::uint64_t maxBytes = 16u << 20;  // a larger page is not fetched
};

// NoAnswer: the helper gave no verdict on the page (it was stopped, ended by a
// signal, hung or could not start), so whether the page holds a text is not known.
enum class FetchResult { Fetched, Failed, TooLarge, NoAnswer };

// How a fetch went, beyond its result: the server's HTTP status (0 when none came),
// or why it failed ("Couldn't connect to server", "Timeout was reached").
struct FetchDetail {
    long httpStatus = 0;
    std::string reason;
};

// One fetch followed from a loop: its helper is started at once; watch its
// descriptors and advance() when one is readable until done(), then finish() says
// how it went. stop() ends it at once (a stop, a time limit). One thread.
class PageFetch {
public:
    PageFetch(const std::string& url, std::filesystem::path file, const std::string& userAgent,
              const FetchLimits& limits = {});
    ~PageFetch();
    PageFetch(const PageFetch&) = delete;
    PageFetch& operator=(const PageFetch&) = delete;

    int outputFd() const;
    int endFd() const;
    void advance();
    bool done() const;
    // When the helper must have answered (its own limits, and a little more).
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    // Ends the transfer; finish() then says it was stopped, or timed out.
    void stop(bool timedOut = false);
    FetchResult finish(FetchDetail* detail = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::chrono::steady_clock::time_point deadline_;
};

// abort, when given, ends the transfer within 100 ms of becoming true.
FetchResult fetchPage(const std::string& url, const std::filesystem::path& file, const std::string& userAgent,
                      const FetchLimits& limits = {}, const std::atomic<bool>* abort = nullptr,
                      FetchDetail* detail = nullptr);
inline bool downloadFile(const std::string& url, const std::filesystem::path& file, const std::string& userAgent,
                         const FetchLimits& limits = {}) {
    return fetchPage(url, file, userAgent, limits) == FetchResult::Fetched;
}

}  // namespace orvalo
