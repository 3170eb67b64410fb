/*
 * Turns keeper messages into length-prefixed frames and back, and maps a run request and a
 * keeper's answers to and from named text fields. encodeKeeperFrame puts a body from
 * encodeNetRequest after its decimal length, and KeeperFrameReader buffers bytes and cuts whole
 * frames off its front. encodeKeeperRequest and decodeKeeperRequest handle the same fields, while
 * KeeperAnswers::apply folds each answer into one view of the keeper. Lists travel as one field of
 * NUL-terminated items, and numbers as decimal text that numberField reads back.
 */
#include "execution/keeper_protocol.h"

#include <cerrno>

#include "base/error.h"
#include "base/text.h"

namespace orvalo {

namespace {

// Frames larger than this are no frames of ours: a request holds at most a few
// lists' fields, a result the kept output.
constexpr std::size_t kMaxFrame = 64u << 20;

// Lists of texts as one field: the texts hold no NUL (they become a C program's
// arguments and variables).
std::string joined(const std::vector<std::string>& items) {
    // Each item ends with a NUL, so {"a","b"} becomes "a\0b\0". An empty list gives an empty text,
    // and an empty item still adds its NUL, so split gets it back.
    std::string text;
    for (const std::string& item : items) {
        text += item;
        text.push_back('\0');
    }
    return text;
}

// Takes the bytes before each NUL as one item, so "a\0b\0" gives {"a","b"}, and bytes after the
// last NUL are dropped: "a\0b" gives only {"a"}.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        items.push_back(text.substr(start, end - start));
    return items;
}

}  // namespace

std::string encodeKeeperFrame(const KeeperMessage& message) {
    const std::string body = encodeNetRequest(message);
    // The length counts only the body's bytes: a body of 10 bytes goes out as "10\n" followed by
    // those 10 bytes.
    return std::to_string(body.size()) + "\n" + body;
}

std::optional<KeeperMessage> KeeperFrameReader::next() {
    const std::size_t lineEnd = buffer_.find('\n');
    if (lineEnd == std::string::npos) {
        // A buffer of more than 24 bytes with no newline cannot begin with a length line, so the
        // stream is refused rather than buffered without end.
        if (buffer_.size() > 24) throw Error("The keeper's messages are not frames");
        return std::nullopt;
    }
    const std::optional<std::int64_t> length = parseInteger(std::string_view(buffer_).substr(0, lineEnd));
    // A negative length or one above kMaxFrame (64 MiB) is refused at once, before any of its body
    // is waited for.
    if (!length || *length < 0 || static_cast<std::uint64_t>(*length) > kMaxFrame)
        throw Error("The keeper's messages are not frames");
    const auto size = static_cast<std::size_t>(*length);
    // Counts the bytes after the newline: "5\nabc" has 3 of 5, so the call waits for more from
    // feed() and leaves the buffer as it is.
    if (buffer_.size() - lineEnd - 1 < size) return std::nullopt;
    std::optional<KeeperMessage> message = decodeNetRequest(std::string_view(buffer_).substr(lineEnd + 1, size));
    if (!message) throw Error("The keeper's messages are not frames");
    // Only a frame that has decoded is erased, so bytes that follow it stay for the next call.
    buffer_.erase(0, lineEnd + 1 + size);
    return message;
}

const char* closeReasonName(CloseReason reason) {
    switch (reason) {
        case CloseReason::KillTime: return "kill-time";
        case CloseReason::Stop: return "stop";
        case CloseReason::Replaced: return "replaced";
        case CloseReason::Test: return "test";
    }
    // Reached only for a value outside the four enumerators, which is named "kill-time".
    return "kill-time";
}

// Inverse of closeReasonName, found by comparing against each name; an unknown or empty name gives
// nullopt.
std::optional<CloseReason> closeReasonOf(std::string_view name) {
    for (const CloseReason reason :
         {CloseReason::KillTime, CloseReason::Stop, CloseReason::Replaced, CloseReason::Test})
        if (name == closeReasonName(reason)) return reason;
    return std::nullopt;
}

std::optional<std::int64_t> numberField(const KeeperMessage& message, const std::string& name) {
    const auto it = message.find(name);
    if (it == message.end()) return std::nullopt;
    return parseInteger(it->second);
}

std::string textField(const KeeperMessage& message, const std::string& name) {
    const auto it = message.find(name);
    // A missing field reads as empty text, so a caller cannot tell a missing field from an empty
    // one.
    return it == message.end() ? std::string() : it->second;
}

KeeperMessage encodeKeeperRequest(const KeeperRequest& r) {
    const RunContext& c = r.context;
    KeeperMessage m{{"kind", "run"},
                    {"line", c.commandLine},
                    {"program", c.program},
                    {"args", joined(c.arguments)},
                    {"shell", c.shell},
                    {"folder", c.folder},
                    {"env", joined(c.environment)},
                    {"umask", std::to_string(c.umask)},
                    {"input", c.input},
                    {"keep", std::to_string(c.keepBytes)},
                    {"grace", std::to_string(r.closeGraceMs)}};
    // The user fields go out only for a run with a user, and decodeKeeperRequest looks for "user"
    // to know whether to read them.
    if (c.user) {
        m["user"] = c.user->name;
        m["uid"] = std::to_string(c.user->uid);
        m["gid"] = std::to_string(c.user->gid);
        m["home"] = c.user->home;
    }
    if (r.killAtMs) m["killAt"] = std::to_string(*r.killAtMs);
    // The history row goes out only when a database is named; with an empty one the keeper records
    // nowhere, and the decoder skips these fields too.
    if (!r.database.empty()) {
        m["db"] = r.database;
        m["event"] = std::to_string(r.start.event);
        // A run of 0 is left out, and the decoder reads its absence back as 0.
        if (r.start.run != 0) m["run"] = std::to_string(r.start.run);
        m["name"] = r.start.name;
        m["trigger"] = runTriggerName(r.start.trigger);
        if (r.start.dueMs) m["due"] = std::to_string(*r.start.dueMs);
        m["command"] = r.start.command;
    }
    return m;
}

std::optional<KeeperRequest> decodeKeeperRequest(const KeeperMessage& m) {
    // Frames of any other kind, such as "close" or "done", are no request.
    if (textField(m, "kind") != "run") return std::nullopt;
    KeeperRequest r;
    RunContext& c = r.context;
    c.commandLine = textField(m, "line");
    c.program = textField(m, "program");
    c.arguments = split(textField(m, "args"));
    c.shell = textField(m, "shell");
    c.folder = textField(m, "folder");
    c.environment = split(textField(m, "env"));
    c.input = textField(m, "input");
    const auto umask = numberField(m, "umask");
    const auto keep = numberField(m, "keep");
    const auto grace = numberField(m, "grace");
    // A request needs a numeric umask within 0 to 0777, a keep of at least 0, a grace and a shell;
    // grace may be negative (-1 means no SIGKILL).
    if (!umask || *umask < 0 || *umask > 0777 || !keep || *keep < 0 || !grace || c.shell.empty()) return std::nullopt;
    c.umask = static_cast<unsigned>(*umask);
    c.keepBytes = static_cast<std::size_t>(*keep);
    r.closeGraceMs = *grace;
    if (m.count("user")) {
        const auto uid = numberField(m, "uid");
        const auto gid = numberField(m, "gid");
        // uid and gid must be present and not negative; the account's last field is left empty.
        if (!uid || !gid || *uid < 0 || *gid < 0) return std::nullopt;
        c.user = UserAccount{textField(m, "user"), static_cast<uid_t>(*uid), static_cast<gid_t>(*gid),
                             textField(m, "home"), ""};
    }
    r.killAtMs = numberField(m, "killAt");
    r.database = textField(m, "db");
    if (!r.database.empty()) {
        const auto event = numberField(m, "event");
        // With a database, the event number is required; the other row fields fall back to 0,
        // empty text or nullopt.
        if (!event) return std::nullopt;
        r.start.event = *event;
        r.start.run = numberField(m, "run").value_or(0);
        r.start.name = textField(m, "name");
        r.start.trigger = runTriggerOf(textField(m, "trigger"));
        r.start.dueMs = numberField(m, "due");
        r.start.command = textField(m, "command");
    }
    return r;
}

// Each kind sets only its own fields, and a later message of the same kind overwrites them, except
// closesAnswered, which counts. Unknown kinds change nothing.
void KeeperAnswers::apply(const KeeperMessage& m) {
    const std::string kind = textField(m, "kind");
    if (kind == "started") {
        started = true;
        pid = static_cast<pid_t>(numberField(m, "pid").value_or(-1));
        keeper = textField(m, "keeper");
        startMs = numberField(m, "start").value_or(0);
        startMicros = numberField(m, "startUs").value_or(0);
        askedMicros = numberField(m, "askedUs").value_or(0);
    } else if (kind == "failed") {
        // A failure without a code is taken as EIO.
        failure.emplace(static_cast<int>(numberField(m, "code").value_or(EIO)), textField(m, "what"));
    } else if (kind == "ended") {
        ended = true;
        // Only the text "1" means the command was ended by a signal.
        end = ChildEnd{textField(m, "signaled") == "1", static_cast<int>(numberField(m, "value").value_or(0))};
        endMs = numberField(m, "end").value_or(0);
    } else if (kind == "result") {
        collected = true;
        output = textField(m, "output");
        outputCut = textField(m, "cut") == "1";
        closedWhileRunning = closeReasonOf(textField(m, "closed"));
    } else if (kind == "closed") {
        ++closesAnswered;
        lastCloseExisted = textField(m, "existed") == "1";
        lastCloseRunning = textField(m, "running") == "1";
    }
}

}  // namespace orvalo
