#include "platform/timer_slack.h"

#include <sys/prctl.h>

namespace orvalo {

void endTimedWaitsOnTime() {
    // One nanosecond: zero would mean the process's default again. A refusal leaves
    // the default, which only costs the slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace orvalo
