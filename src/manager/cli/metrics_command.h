// orvaloctl metrics: the run metrics in Prometheus's text format, from the list and
// the run history, as the service keeps them in [METRICS] File.
#pragma once

namespace orvalo {

void printMetrics();

}  // namespace orvalo
