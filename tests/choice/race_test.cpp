// The race's allowances: what each candidate may take before the next is
// tried, read off the deadline each run is handed.
#include "choice/race.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/prepared_network.h"
#include "network_generator.h"

namespace priced_routes {

namespace {

struct Entry {
  double seconds;
  bool sure;
  double bytes = 0;  // of a budget of 1 GiB
};

// The allowance the first candidate is handed (0: none), when every
// candidate declines at once.
double first_allowance(const std::vector<Entry>& entries) {
  const PreparedNetwork prepared(generate_network({.family = NetworkFamily::grid, .rows = 2, .columns = 2}));
  const Question question{prepared, 1, 1, std::size_t{1} << 30, nullptr, 1, WalkRates{}};
  double handed = -1;
  std::vector<Candidate<int>> candidates;
  for (const Entry& entry : entries) {
    candidates.push_back({Engine::listing, "stage", {.seconds = entry.seconds, .bytes = entry.bytes, .sure = entry.sure},
                          [&handed](const Deadline* deadline) -> std::optional<int> {
                            if (handed < 0) handed = deadline != nullptr ? deadline->seconds_left() : 0;
                            return std::nullopt;
                          }});
  }
  std::string story;
  EXPECT_FALSE(race(std::move(candidates), question, story));
  return handed;
}

TEST(Race, AllowsEachCandidateItsShareBeforeTheNext) {
  struct Row {
    const char* name;
    std::vector<Entry> entries;
    double allowance;
  };
  const Row rows[] = {
      {"alone: no allowance", {{2, false}}, 0},
      {"sure, with a clear lead: no allowance", {{1, true}, {5, true}}, 0},
      {"unsure before unsure: three times its estimate", {{2, false}, {3, false}}, 3 * 2},
      {"far ahead of the next: half the next's", {{2, false}, {40, false}}, 20},
      {"unsure before a sure one: at most the sure one's", {{2, false}, {4, true}}, 4},
      {"a sure one far behind: half of it stands", {{2, false}, {30, true}}, 15},
      {"a sure one behind as cheap: its own estimate", {{2, false}, {2, true}}, 2},
      // Unsure of half the budget: weighed as 3 seconds.
      {"unsure of much memory: a sure one just within its weight goes first", {{2, false, 0x1p29}, {2.9, true}}, 3 * 2.9},
      {"unsure of much memory: a sure one just past its weight", {{2, false, 0x1p29}, {3.1, true}}, 3.1},
      {"the sure one is the cheapest behind, not the next", {{2, false}, {3, false}, {5, true}}, 5},
      {"tiny: the floor", {{0.001, false}, {0.002, false}}, kMinAllowanceSeconds},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(first_allowance(row.entries), row.allowance, 0.01);
  }
}

}  // namespace

}  // namespace priced_routes
