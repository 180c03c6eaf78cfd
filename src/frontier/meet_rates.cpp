#include "frontier/meet_rates.h"

namespace priced_routes {

MeetInMiddleRates meet_in_middle_rates(const MeetSample& sample) {
  MeetInMiddleRates rates = kMeetInMiddleRates;
  if (sample.entries < kFewestMeetSampleEntries || !(sample.seconds >= kShortestMeetSampleSeconds)) return rates;
  rates.entries_per_second = static_cast<double>(sample.entries) / sample.seconds * rates.run_per_sample;
  rates.measured = true;
  return rates;
}

}  // namespace priced_routes
