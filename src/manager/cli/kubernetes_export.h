// orvaloctl export --format kubernetes: the time events as batch/v1 CronJobs, for
// users who move their jobs to a cluster. Each event a CronJob can say becomes one
// YAML document; what it cannot carry is said in comments.
#pragma once

#include <optional>
#include <string>

namespace orvalo {

// The event given, or every time event; the documents go to standard output. An
// event given that no CronJob can say raises Error with the reason.
void exportKubernetes(std::optional<long long> id, const std::string& image);

}  // namespace orvalo
