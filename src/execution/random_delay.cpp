/*
 * Draws a delay evenly from 0 to mostSeconds × 1000 ms inclusive, with one generator per thread
 * seeded once from random_device; zero means no delay.
 */
#include "execution/random_delay.h"

#include <random>

namespace orvalo {

std::chrono::milliseconds randomDelay(std::uint32_t mostSeconds) {
    if (mostSeconds == 0) return std::chrono::milliseconds(0);
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::int64_t> draw(0, static_cast<std::int64_t>(mostSeconds) * 1000);
    return std::chrono::milliseconds(draw(generator));
}

}  // namespace orvalo
