// orvaloctl export: a time event as crontab lines, or as a systemd .timer and
// .service pair, when the format can say its schedule exactly.
#pragma once

#include <optional>
#include <string>

namespace orvalo {

// format: "crontab" or "systemd". Prints the text, or with toFolder writes the unit
// files there and prints their paths. Raises Error with the reason when the format
// cannot say the schedule.
void exportEvent(long long id, const std::string& format, const std::optional<std::string>& toFolder);

}  // namespace orvalo
