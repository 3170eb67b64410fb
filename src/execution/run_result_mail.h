// The mail of a run's result (ResultMail, [MAIL] ResultMail): the subject and body
// for a run that has ended, when the mode and the event's streak ask for one
// (result_mail_policy.h). Pure but for the policy's memory and the history asked
// once per event.
#pragma once

#include <optional>
#include <string>

#include "eventlist/settings_file.h"
#include "execution/result_mail_policy.h"
#include "execution/run_history.h"

namespace orvalo {

struct ResultMailText {
    std::string subject;
    std::string body;
};

std::optional<ResultMailText> resultMailOf(const HistoryRun& record, ResultMail mode, ResultMailPolicy& policy,
                                           const ResultMailPolicy::Previous& previous);

// "Event 3 (Backup) ended: exit 0 after 1.2 s"
std::string runEndedLine(const HistoryRun& record);

}  // namespace orvalo
