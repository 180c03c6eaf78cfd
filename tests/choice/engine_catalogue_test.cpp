// The engine catalogue holds together: what a row says it gives is what it
// can run, alone and in the choice, and each step of the choice has the one
// last resort that makes it always end with an answer.
#include "choice/engine_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "choice/engine_registry.h"

namespace priced_routes {

namespace {

bool gives_count(Gives gives) { return gives != Gives::kth_cost; }
bool gives_kth(Gives gives) { return gives != Gives::count; }

TEST(EngineCatalogue, EachRowRunsWhatItGives) {
  std::set<std::string_view> names;
  std::set<std::string_view> words;
  std::set<Engine> engines;
  for (const CatalogueRow& row : engine_catalogue()) {
    SCOPED_TRACE(std::string(row.words));
    EXPECT_TRUE(words.insert(row.words).second) << "two rows share their words";
    if (!row.name.empty()) {
      EXPECT_TRUE(names.insert(row.name).second) << "two rows share their name";
      EXPECT_EQ(catalogue_row(row.name), &row);
      // Run alone, it gives a k-th cost exactly where it says so.
      EXPECT_EQ(row.answer != nullptr, gives_kth(row.gives));
      EXPECT_TRUE(row.count == nullptr || gives_count(row.gives));
      EXPECT_TRUE(row.gives != Gives::count || row.count != nullptr);
    }
    if (row.engine != Engine::none) {
      EXPECT_TRUE(engines.insert(row.engine).second) << "two rows share their engine";
      EXPECT_EQ(engine_name(row.engine), row.words);
    }
    // The choice asks it for what it gives, and only then.
    EXPECT_TRUE(!row.counting || gives_count(row.gives));
    EXPECT_TRUE(!row.ranking || gives_kth(row.gives));
    EXPECT_TRUE(!(row.counting || row.ranking) || row.engine != Engine::none);
  }
  EXPECT_EQ(engine_name(Engine::none), "none");
  // The definition states the limits of every row that states none.
  ASSERT_NE(catalogue_row("definition"), nullptr);
  EXPECT_FALSE(catalogue_row("definition")->fuzz_limits.empty());
}

TEST(EngineCatalogue, EachStepOfTheChoiceHasOneLastResort) {
  int counting = 0;
  int ranking = 0;
  for (const CatalogueRow& row : engine_catalogue()) {
    if (row.counting && row.counting->weighed == Weighed::last_resort) {
      ++counting;
      EXPECT_FALSE(row.counting->unplanned_stage.empty()) << row.words;
    }
    if (row.ranking && row.ranking->weighed == Weighed::last_resort) ++ranking;
    // Only the count is ever settled early, only the k-th cost weighed among long runs.
    EXPECT_TRUE(!row.counting || row.counting->weighed != Weighed::among_long_runs) << row.words;
    EXPECT_TRUE(!row.ranking || row.ranking->weighed != Weighed::unless_settled) << row.words;
    // An engine replaced where another can answer is weighed after that one.
    if (row.counting && row.counting->replaced_by != Engine::none) {
      EXPECT_EQ(row.counting->weighed, Weighed::unless_settled) << row.words;
    }
  }
  EXPECT_EQ(counting, 1);
  EXPECT_EQ(ranking, 1);
}

// The registry runs the catalogue's rows by their names, in the catalogue's order.
TEST(EngineCatalogue, TheRegistryListsItsRows) {
  std::string engines;
  for (const NamedEngine& engine : all_engines()) engines += std::string(engine.name) + " ";
  std::string counters;
  for (const NamedCounter& counter : all_counters()) counters += std::string(counter.name) + " ";
  EXPECT_EQ(engines, "definition frontier subset listing threshold meet-in-middle chosen ");
  EXPECT_EQ(counters, "frontier subset listing twin-classes near-complete node-sets frontier-counter ");
}

}  // namespace

}  // namespace priced_routes
