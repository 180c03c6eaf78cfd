/*
 * Turns a timed sample into an entry rate, or returns the constants.
 */
#include "frontier/meet_rates.h"

namespace priced_routes {

MeetInMiddleRates meet_in_middle_rates(const MeetSample& sample) {
  MeetInMiddleRates rates = kMeetInMiddleRates;
  const double loop_seconds = sample.seconds - sample.fixed_seconds;
  if (sample.entries < kFewestMeetSampleEntries || !(sample.seconds >= kShortestMeetSampleSeconds) ||
      !(loop_seconds >= kLeastMeetLoopShare * sample.seconds)) {
    return rates;
  }
  // 100000 entries in 0.10 s, 0.02 s of it fixed, give 1.25e6 a second, times 0.8: 1e6.
  rates.entries_per_second = static_cast<double>(sample.entries) / loop_seconds * rates.run_per_sample;
  rates.measured = true;
  return rates;
}

}  // namespace priced_routes
