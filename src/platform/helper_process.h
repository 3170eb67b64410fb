// Running a helper program of ours and talking to it: no shell, the request written
// to its standard input, its standard output handed to a sink as it comes, its
// standard error to /dev/null (never our terminal). The helper and what it started (its process group)
// are ended (SIGKILL) when abort becomes true (seen within 100 ms), when the
// deadline passes or when the sink wants no more; the helper is always reaped. Thread-safe; each call has its own
// child.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvalo {

enum class HelperEnd { Exited, Aborted, TimedOut, SinkStopped, NotStarted };

struct HelperResult {
    HelperEnd end = HelperEnd::NotStarted;
    int exitStatus = -1;  // when Exited: its exit status, or 128 + the signal that ended it
    std::string error;    // when NotStarted: why
};

// A helper followed from a loop: started with its request, then advanced whenever
// one of its descriptors is readable, until done(). The helper and what it started
// end with the object unless it has ended by then; it is always reaped. One thread.
class HelperProcess {
public:
    // Starts the helper; its request is written at once (a request is small). An
    // error leaves failed() with why.
    HelperProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  std::string_view input);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    const std::string& failed() const { return error_; }
    // What to watch while it runs: its output (-1 once closed) and its end (-1 once
    // seen); and, for writing, its input while some is left (-1 then).
    int outputFd() const;
    int endFd() const;
    int inputFd() const;
    // Reads what it wrote (into sink, which returns false to end it) and notes its
    // end; call when one of its descriptors is readable.
    void advance(const std::function<bool(std::string_view)>& sink);
    bool done() const;
    // Its result once done(); an ended helper's status is read and it is reaped.
    HelperResult result();
    // Ends it (and its process group) now, with this result.
    HelperResult end(HelperEnd why);

private:
    void writeInput();

    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
};

// sink gets each piece of the output and returns false to end the helper.
HelperResult runHelper(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::string_view input, std::chrono::steady_clock::time_point deadline,
                       const std::atomic<bool>* abort, const std::function<bool(std::string_view)>& sink);

}  // namespace orvalo
