// The run metrics as Prometheus reads them (its text format, version 0.0.4): per
// event, labelled with its ID and name, its runs in the history by result, its
// latest start, success, duration and exit status, its next due moment and the
// runs going; and, from a running service, its own figures. What `orvaloctl
// metrics` prints and what the service keeps in [METRICS] File for node_exporter's
// textfile collector. Pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "execution/run_history.h"

namespace orvalo {

struct MetricsEvent {
    long long id = 0;
    std::string name;
    std::optional<std::int64_t> nextDueMs;  // an enabled time event's next moment
};

// What only the running service knows.
struct ServiceFigures {
    long long eventsLoaded = 0;
    long long runsRefusedByLimits = 0;   // since its start
    long long historyWriteFailures = 0;  // since its start
};

std::string metricsText(const std::vector<MetricsEvent>& events, const std::map<long long, EventRunFigures>& figures,
                        const std::optional<ServiceFigures>& service);

}  // namespace orvalo
