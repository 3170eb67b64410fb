// A time event's random delay: drawn anew for each run, evenly from 0 to the
// event's most, to the millisecond. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>

namespace orvalo {

std::chrono::milliseconds randomDelay(std::uint32_t mostSeconds);

}  // namespace orvalo
