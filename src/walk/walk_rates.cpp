/*
 * Turns one timed sample into rates by dividing its counts by its seconds, and returns the
 * constants unchanged when the sample is too small or a quotient is not finite.
 */
#include "walk/walk_rates.h"

#include <cmath>

namespace priced_routes {

WalkRates walk_rates(const WalkSample& sample) {
  WalkRates rates;
  // Written as a negated comparison so that a NaN duration is turned away too.
  if (sample.steps < kFewestSampleSteps || !(sample.seconds >= kShortestSampleSeconds) || sample.priced_routes == 0) {
    return rates;
  }
  const double steps_per_second = static_cast<double>(sample.steps) / sample.seconds;
  const double routes_per_second = static_cast<double>(sample.priced_routes) / sample.seconds;
  if (!std::isfinite(steps_per_second) || !std::isfinite(routes_per_second)) return rates;
  rates.listing.routes_per_second = routes_per_second;
  rates.listing.steps_per_second = steps_per_second;
  rates.threshold.steps_per_second = steps_per_second;
  rates.measured = true;
  return rates;
}

}  // namespace priced_routes
