// One suite for every engine: the shared case table, and seeded random small
// networks answered by the engine and by its oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "answer_cases.h"
#include "choice/engine_registry.h"
#include "engine_rows.h"
#include "model/answer.h"
#include "model/definition.h"
#include "network_text.h"
#include "random_network.h"

namespace priced_routes {

namespace {

class EngineTest : public testing::TestWithParam<EngineRow> {};

TEST_P(EngineTest, AnswersTheCaseTable) {
  for (const AnswerCase& row : answer_cases()) {
    SCOPED_TRACE(row.name);
    const std::optional<Answer> answer = GetParam().engine(network_from(row.input));
    ASSERT_TRUE(answer.has_value()) << "declined:\n" << row.input;
    EXPECT_EQ(format_answer(*answer), row.expected) << row.input;
  }
}

TEST_P(EngineTest, AgreesWithItsOracleOnRandomNetworks) {
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    const std::string input = random_input(seed);
    const Network network = network_from(input);
    ASSERT_EQ(GetParam().engine(network), GetParam().oracle(network)) << "seed " << seed << ", input:\n" << input;
  }
}

TEST_P(EngineTest, AgreesWithItsOracleForEveryRank) {
  // A dense network of seven nodes, asked for every rank up to past the last.
  const std::string edges =
      "1 2 5\n1 3 9\n1 4 2\n2 3 7\n2 5 1\n3 4 8\n3 6 3\n4 5 6\n4 7 9\n5 6 4\n5 7 2\n6 7 7\n2 6 10\n1 7 30\n";
  for (int k = -1; k <= 140; ++k) {
    const std::string input = "7 14 " + std::to_string(k) + "\n" + edges;
    const Network network = network_from(input);
    ASSERT_EQ(GetParam().engine(network), GetParam().oracle(network)) << "rank " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(AllEngines, EngineTest, testing::ValuesIn(engine_rows()),
                         [](const testing::TestParamInfo<EngineRow>& row) {
                           std::string name = row.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// Counters against the definition's count: the case table and random networks.
class CounterTest : public testing::TestWithParam<NamedCounter> {};

TEST_P(CounterTest, CountsAsTheDefinition) {
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const AnswerCase& row : answer_cases()) inputs.emplace_back(row.name, row.input);
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) inputs.emplace_back("seed " + std::to_string(seed), random_input(seed));
  for (const auto& [name, input] : inputs) {
    const Network network = network_from(input);
    const std::optional<WideCount> count = GetParam().count(network);
    ASSERT_TRUE(count.has_value()) << name << " declined:\n" << input;
    ASSERT_EQ(*count, definition_answer(network).count) << name << ", input:\n" << input;
  }
}

// Test names take letters, digits and underscores: "node-sets" runs as node_sets.
INSTANTIATE_TEST_SUITE_P(AllCounters, CounterTest, testing::ValuesIn(all_counters()),
                         [](const testing::TestParamInfo<NamedCounter>& row) {
                           std::string name(row.param.name);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace

}  // namespace priced_routes
