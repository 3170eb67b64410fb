#include "execution/run.h"

#include "execution/web_page_fetch.h"

namespace orvalo {

namespace {

using S = RunState;

// Each state and where it may go next. Ended may follow any state: an error, or a
// stop, ends a run wherever it is (after its final pass, when its row is marked).
struct Transitions {
    S from;
    std::initializer_list<S> to;
};
const Transitions kTransitions[] = {
    {S::Delayed, {S::Replacing, S::FirstPass}},
    {S::Replacing, {S::FirstPass}},
    {S::FirstPass, {S::PageCheck, S::Starting, S::FinalPass}},
    {S::PageCheck, {S::Starting, S::FinalPass}},
    {S::Starting, {S::KillWait, S::FinalPass}},
    {S::KillWait, {S::Closing}},
    {S::Closing, {S::FinalPass}},
    {S::FinalPass, {S::Following}},
    {S::Following, {}},
    {S::Ended, {}},
};

}  // namespace

const char* runStateName(RunState state) {
    switch (state) {
        case S::Delayed: return "delayed";
        case S::Replacing: return "replacing";
        case S::FirstPass: return "first pass";
        case S::PageCheck: return "page check";
        case S::Starting: return "starting";
        case S::KillWait: return "kill wait";
        case S::Closing: return "closing";
        case S::FinalPass: return "final pass";
        case S::Following: return "following";
        case S::Ended: return "ended";
    }
    return "?";
}

bool runStateMayFollow(RunState from, RunState to) {
    if (to == S::Ended) return from != S::Ended;
    for (const Transitions& t : kTransitions)
        if (t.from == from)
            for (const S next : t.to)
                if (next == to) return true;
    return false;
}

Run::Run() = default;
Run::~Run() = default;

RunStart Run::startRecord() const {
    RunStart start{trigger.event, inputs.name, trigger.kind, trigger.dueMs, startMs, inputs.commandLine, keeperId};
    start.run = number;
    return start;
}

}  // namespace orvalo
