// What a program and the keeper of one of its runs (orvalo-run, see
// keeper/command_keeper.h) say to each other over the socket that is the keeper's
// standard input. Each message is a frame "<length>\n" + named fields
// (net_request.h's encoding), so a value may hold any byte.
//
//   program -> keeper   the request (first frame): the RunContext, the history row the
//                       keeper completes should the program be gone, the kill deadline
//                       "close" reason grace [signal "kill"]   close the command's group now
//                       "release"              no close will come
//                       "done"                 the program has recorded the run's end
//   keeper -> program   "started" pid keeper start startUs askedUs | "failed" message
//                       "ended" signaled value end     the command has ended
//                       "result" output cut            its output, once collected
//                       "closed" existed running       the answer to "close"
//
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "execution/net_request.h"
#include "execution/run_context.h"
#include "execution/run_history.h"
#include "platform/child_process.h"
#include "platform/system_error.h"

namespace orvalo {

using KeeperMessage = NetRequest;

std::string encodeKeeperFrame(const KeeperMessage& message);

// Splits a byte stream into frames as it comes.
class KeeperFrameReader {
public:
    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole message; nullopt when none is whole yet. Error for a stream
    // that is no frames.
    std::optional<KeeperMessage> next();

private:
    std::string buffer_;
};

// Why the program closed a command: it goes into the history.
enum class CloseReason { KillTime, Stop, Replaced, Test };
const char* closeReasonName(CloseReason reason);  // "kill-time", "stop", "replaced", "test"
std::optional<CloseReason> closeReasonOf(std::string_view name);

struct KeeperRequest {
    RunContext context;
    // Where the keeper records the run should the program be gone before its end:
    // runs.db and the row's start (empty database: nowhere).
    std::string database;
    RunStart start;
    // When the program is gone, the keeper closes the command at this moment
    // (steady clock, ms) itself, with this grace before SIGKILL (ms; -1: none).
    std::optional<std::int64_t> killAtMs;
    std::int64_t closeGraceMs = 0;
};

KeeperMessage encodeKeeperRequest(const KeeperRequest& request);

// What a keeper has said of its run so far, its messages applied in order: the
// launcher's and the run engine's one view of a keeper.
struct KeeperAnswers {
    bool started = false;
    std::optional<SystemError> failure;  // it could not start the command
    pid_t pid = -1;
    std::string keeper;  // "<pid>:<start time>" of the keeper
    std::int64_t startMs = 0;
    std::int64_t startMicros = 0;
    std::int64_t askedMicros = 0;  // when it had the request; 0 from a keeper that did not say
    bool ended = false;
    std::optional<ChildEnd> end;
    std::int64_t endMs = 0;
    bool collected = false;  // the output has come
    std::string output;
    bool outputCut = false;
    std::optional<CloseReason> closedWhileRunning;
    int closesAnswered = 0;
    bool lastCloseExisted = false;
    bool lastCloseRunning = false;

    void apply(const KeeperMessage& message);
};
// nullopt for a message that is not a whole request.
std::optional<KeeperRequest> decodeKeeperRequest(const KeeperMessage& message);

// The message's field as a number; nullopt when missing or not a number.
std::optional<std::int64_t> numberField(const KeeperMessage& message, const std::string& name);
std::string textField(const KeeperMessage& message, const std::string& name);

}  // namespace orvalo
