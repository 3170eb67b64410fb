/*
 * Turns a run that has ended into a one-line summary, or into a mail's subject and body.
 * resultMailOf first filters by mode. In Failure mode it asks the policy, which keeps memory per
 * event, whether this result is mailed and how its streak reads. The body then gives host, event,
 * streak text, command, times, result and the tail of the output. Both functions read record.end,
 * so the run must have ended.
 */
#include "execution/run_result_mail.h"

#include <cstdio>

#include "platform/host_name.h"
#include "platform/local_time.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

// Measures from start to end with one decimal: a start at 1000 ms and an end at 2234 ms give
// "1.2".
std::string runEndedLine(const HistoryRun& record) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  static_cast<double>(record.end->endMs - record.start.startMs) / 1000.0);
    return "Event " + std::to_string(record.start.event) + " (" + record.start.name +
           ") ended: " + runResultText(record) + " after " + seconds + " s";
}

std::optional<ResultMailText> resultMailOf(const HistoryRun& record, ResultMail mode, ResultMailPolicy& policy,
                                           const ResultMailPolicy::Previous& previous) {
    if (mode == ResultMail::Never) return std::nullopt;
    const bool succeeded = runSucceeded(record);
    // Read unchecked: the record must carry its end.
    const RunEnd& e = *record.end;
    // As cron mails a job: only when it printed something.
    if (mode == ResultMail::Output && e.output.empty()) return std::nullopt;
    std::string outcome = succeeded ? "succeeded" : "failed (" + runResultText(record) + ")";
    std::string streak;
    // Only Failure mode consults the policy and its streak. The other modes mail every run that
    // reaches here, as succeeded or failed.
    if (mode == ResultMail::Failure) {
        const ResultMailPolicy::Decision d = policy.onResult(record.start.event, succeeded, e.endMs, previous);
        const std::string runs = std::to_string(d.failedRuns) + (d.failedRuns == 1 ? " run" : " runs");
        switch (d.mail) {
            // The policy holds this result back, and no mail is made.
            case ResultMailPolicy::Mail::None: return std::nullopt;
            case ResultMailPolicy::Mail::Failed: break;
            case ResultMailPolicy::Mail::StillFailing:
                // With 3 failed runs the subject reads "still failing, 3 runs since <moment>".
                outcome = "still failing, " + runs + " since " + unixMomentText(d.failingSinceMs);
                streak = "Still failing: " + runs + " failed since " + unixMomentText(d.failingSinceMs) +
                         "; the next reminder comes at most an hour after this one.\n";
                break;
            case ResultMailPolicy::Mail::Recovered:
                streak = d.failedRuns > 0
                             ? "Succeeded after " + runs + " failed since " + unixMomentText(d.failingSinceMs) + ".\n"
                             : "Succeeded after failing.\n";
                break;
            case ResultMailPolicy::Mail::Summary:
                // With 2 unmailed changes and a failed run this gives "changed 2 times without a
                // mail, now failed (exit 7)".
                outcome = "changed " + std::to_string(d.unmailedChanges) + " times without a mail, now " + outcome;
                break;
        }
        // Puts the count of changes the policy let pass without a mail ahead of the streak line,
        // in whichever mail is sent.
        if (d.unmailedChanges > 0) {
            const std::string times = std::to_string(d.unmailedChanges) + (d.unmailedChanges == 1 ? " time" : " times");
            streak = "Its result changed " + times + " since " + unixMomentText(d.unmailedSinceMs) +
                     " without a mail (at most " + std::to_string(ResultMailPolicy::kMostChangeMails) +
                     " change mails an hour).\n" + streak;
        }
    }
    std::string body = "Host: " + computerName() + "\n";
    body += "Event: " + std::to_string(record.start.event) + " (" + record.start.name + ")\n";
    body += streak;
    body += "Command: " + record.start.command + "\n";
    body += "Started: " + unixMomentText(record.start.startMs) + "\nEnded: " + unixMomentText(e.endMs) + "\n";
    body += "Duration: " + std::to_string(e.endMs - record.start.startMs) + " ms\n";
    // When the output was cut, the heading gives the size of the kept output in bytes.
    body += "Result: " + runResultText(record) + "\n\nOutput" +
            (e.outputTruncated ? " (its last " + std::to_string(e.output.size()) + " bytes)" : std::string()) + ":\n";
    // The tail a mail carries: the last 4,000 bytes of the kept output.
    body += e.output.size() > 4000 ? e.output.substr(e.output.size() - 4000) : e.output;
    // A subject such as "Orvalo: Backup failed (exit 7)".
    return ResultMailText{"Orvalo: " + record.start.name + " " + outcome, body};
}

}  // namespace orvalo
