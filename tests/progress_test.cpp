// The progress display with a fake clock and a memory stream: the notice
// once past ten seconds and not before, the words for durations and counts,
// the line drawn in place on a terminal and its erasure, and silence when
// quiet.
#include "progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace priced_routes {

namespace {

constexpr double kYearSeconds = 365.25 * 24 * 3600;

TEST(Progress, SaysDurationsInTheirLargestUnit) {
  // A larger unit takes over at one and a half of it, where rounding gives 2: 90 seconds are 2
  // minutes, 5400 are 2 hours and 129600 are 2 days. From 10^4 years on only the power of ten is
  // kept, so 1.4e7 years read as 10^7.
  const struct {
    double seconds;
    const char* words;
  } rows[] = {
      {0.3, "less than a second"},
      {1, "1 second"},
      {45.4, "45 seconds"},
      {89, "89 seconds"},
      {90, "2 minutes"},
      {3000, "50 minutes"},
      {5400, "2 hours"},
      {20 * 3600, "20 hours"},
      {129600, "2 days"},
      {400 * 86400, "400 days"},
      {2 * kYearSeconds, "2 years"},
      {800 * kYearSeconds, "800 years"},
      {9999 * kYearSeconds, "9999 years"},
      {1e4 * kYearSeconds, "10^4 years"},
      {1.4e7 * kYearSeconds, "10^7 years"},
      {HUGE_VAL, "without end"},
  };
  for (const auto& row : rows) EXPECT_EQ(human_duration(row.seconds), row.words) << row.seconds;
}

TEST(Progress, SaysCountsExactlyOrInTwoDigits) {
  // Counts below a million are written out. 9.96e9 would round to 10.0e9, so the rounding has to
  // carry into the exponent and give 1.0e10.
  const struct {
    double count;
    const char* words;
  } rows[] = {
      {0, "0"}, {52136, "52136"}, {999999, "999999"}, {1e6, "1.0e6"}, {2.5e8, "2.5e8"}, {9.96e9, "1.0e10"},
      {1.6e24, "1.6e24"},
  };
  for (const auto& row : rows) EXPECT_EQ(rough_count(row.count), row.words) << row.count;
}

// A display on a memory stream, with a clock the test sets.
struct FakeDisplay {
  explicit FakeDisplay(bool terminal, bool quiet = false)
      : display({.out = &out, .terminal = terminal, .quiet = quiet, .clock = [this] { return now; }}) {}

  // now and out must stay declared before display, which holds the address of out and a clock that
  // reads now. They are then built before it and destroyed after it. A copied FakeDisplay would
  // still point at the old one.
  double now = 0;
  std::ostringstream out;
  ProgressDisplay display;
};

TEST(Progress, NoticesOnceWhenAStageIsEstimatedPastTenSeconds) {
  FakeDisplay fake(false);
  fake.display.stage("counting", 9.5);
  fake.now = 0.5;
  fake.display.advance(0.1);
  EXPECT_EQ(fake.out.str(), "");
  // 4.3e14 seconds are about 1.36e7 years, hence 10^7.
  fake.display.stage("listing about 1.6e24 priced routes", 4.3e14);
  EXPECT_EQ(fake.out.str(), "priced-routes: listing about 1.6e24 priced routes: about 10^7 years here\n");
  // This stage is long as well, but the notice comes once per display, not once per stage.
  fake.display.stage("ranking", 1e9);
  fake.display.finish();
  EXPECT_EQ(fake.out.str(), "priced-routes: listing about 1.6e24 priced routes: about 10^7 years here\n");
}

TEST(Progress, NoticesWhenTheStagesOwnRateShowsItLong) {
  FakeDisplay fake(false);
  fake.display.stage("listing", 2);
  fake.now = 0.5;
  // The rate alone would say 0.5 * 0.99 / 0.01 = 49.5 seconds left and set off the notice.
  fake.display.advance(0.01);  // too early to trust the rate; the estimate leaves 1.5 seconds
  fake.now = 2;
  fake.display.advance(0.5);  // 2 seconds left
  EXPECT_EQ(fake.out.str(), "");
  fake.now = 4;
  fake.display.advance(0.1 + 0.5);  // 2.7 seconds left: still quiet
  EXPECT_EQ(fake.out.str(), "");

  FakeDisplay slow(false);
  slow.display.stage("listing", 2);
  slow.now = 3;
  // 3 seconds for a tenth leave 3 * 0.9 / 0.1 = 27, past the ten although the estimate was 2.
  slow.display.advance(0.1);  // 27 seconds left
  slow.now = 30;
  slow.display.advance(0.2);
  EXPECT_EQ(slow.out.str(), "priced-routes: listing: about 27 seconds here\n");
}

TEST(Progress, DrawsTheLineInPlaceOnATerminalAndErasesIt) {
  FakeDisplay fake(true);
  fake.display.stage("walking", 5);
  fake.now = 0.1;
  fake.display.advance(0.05);  // too soon to draw
  EXPECT_EQ(fake.out.str(), "");
  fake.now = 2;
  // 2 seconds for 40% leave 2 * 0.6 / 0.4 = 3. The closing escape clears the rest of the row, so a
  // shorter line leaves no remains of a longer one.
  fake.display.advance(0.4);
  const std::string line = "\rpriced-routes: walking: 40.0%, 2 seconds so far, about 3 seconds left\033[K";
  EXPECT_EQ(fake.out.str(), line);
  fake.now = 2.1;
  fake.display.advance(0.45);  // drawn a moment ago
  EXPECT_EQ(fake.out.str(), line);
  fake.display.finish();
  // The second call adds nothing, since the line is already erased.
  fake.display.finish();
  EXPECT_EQ(fake.out.str(), line + "\r\033[K");
}

TEST(Progress, ErasesTheLineBeforeTheNotice) {
  FakeDisplay fake(true);
  fake.display.stage("walking", 5);
  fake.now = 1;
  fake.display.advance(0.5);
  // The drawn line has to go first, or the notice would be written onto the same row.
  fake.display.stage("listing", 60);
  EXPECT_EQ(fake.out.str(),
            "\rpriced-routes: walking: 50.0%, 1 second so far, about 1 second left\033[K"
            "\r\033[K"
            "priced-routes: listing: about 60 seconds here\n");
}

TEST(Progress, DrawsNoLineOffATerminalAndNothingWhenQuiet) {
  for (const bool terminal : {false, true}) {
    // The flag is passed twice, which gives two cases: neither a terminal nor quiet, and a quiet
    // terminal.
    FakeDisplay fake(terminal, terminal);
    fake.display.stage("walking", 5);
    fake.now = 2;
    fake.display.advance(0.4);
    fake.display.stage("listing", 1e9);
    fake.now = 4;
    fake.display.advance(0.01);
    fake.display.finish();
    const std::string expected = terminal ? "" : "priced-routes: listing: about 32 years here\n";
    EXPECT_EQ(fake.out.str(), expected) << (terminal ? "quiet" : "not a terminal");
  }
}

TEST(Progress, PhasesScaleSharesIntoTheRun) {
  struct Recorder final : ProgressSink {
    void stage(std::string_view, double) override {}
    void advance(double share) override { shares.push_back(share); }
    void finish() override {}
    std::vector<double> shares;
  } recorder;
  // Each phase covers its weight after the sum of those before it: half of 0.25 is 0.125, then
  // 0.25 + 0.5 * 0.75 = 0.625. begin reports the phase's start and done reports 1. These fractions
  // are exact in binary, so comparing with == works.
  PhaseProgress phases(&recorder);
  phases.begin(0.25);
  phases.advance(0.5);
  phases.begin(0.75);
  phases.advance(0.5);
  phases.done();
  EXPECT_EQ(recorder.shares, (std::vector<double>{0, 0.125, 0.25, 0.625, 1}));
  // Without a sink the calls must do nothing, so callers need no null check.
  PhaseProgress silent(nullptr);
  EXPECT_FALSE(silent.active());
  silent.begin(1);
  silent.done();
}

}  // namespace

}  // namespace priced_routes
