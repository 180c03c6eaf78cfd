/*
 * Tells a user how long the work will take, as lasting notices and as one line redrawn in place. A
 * stage call resets the clocks and the share; each advance then estimates the time left, weighs a
 * notice and perhaps redraws. Notices and the redrawn line share one stream, so whatever prints a
 * notice erases the line first.
 */
#include "app/progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <utility>

#include "model/network.h"

namespace priced_routes {

namespace {

constexpr double kMinute = 60;
constexpr double kHour = 60 * kMinute;
constexpr double kDay = 24 * kHour;
constexpr double kYear = 365.25 * kDay;

// "N unit" or "N units".
std::string counted(double value, const char* unit) {
  const long long whole = std::llround(value);
  return std::to_string(whole) + " " + unit + (whole == 1 ? "" : "s");
}

// The steady clock in seconds.
double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string human_duration(double seconds) {
  if (!std::isfinite(seconds)) return "without end";
  if (seconds < 1) return "less than a second";
  // Each unit is used until 1.5 of the next.
  if (seconds < 1.5 * kMinute) return counted(seconds, "second");
  if (seconds < 1.5 * kHour) return counted(seconds / kMinute, "minute");
  if (seconds < 1.5 * kDay) return counted(seconds / kHour, "hour");
  // Days last longer than that rule, up to 2 years: 600 days is still told in days.
  if (seconds < 2 * kYear) return counted(seconds / kDay, "day");
  const double years = seconds / kYear;
  if (years < 1e4) return counted(years, "year");
  // Rounded down to the power: 5e7 years gives "10^7 years".
  return "10^" + std::to_string(static_cast<int>(std::floor(std::log10(years)))) + " years";
}

ProgressDisplay::ProgressDisplay(Setup setup) : setup_(std::move(setup)) {
  if (!setup_.clock) setup_.clock = steady_seconds;
  stage_start_ = last_draw_ = setup_.clock();
}

ProgressDisplay::~ProgressDisplay() { erase_line(); }

// The flag and the clocks are reset before the estimate is weighed, or a notice given for the
// previous stage would silence this one. Setting last_draw_ to now also holds back the first line
// for kRedrawSeconds.
void ProgressDisplay::stage(std::string_view what, double estimated_seconds) {
  erase_line();
  what_ = what;
  estimate_ = estimated_seconds;
  share_ = 0;
  noticed_ = false;
  stage_start_ = rate_start_ = last_draw_ = setup_.clock();
  notice_if_long(estimated_seconds);
}

// Leaves noticed_ alone, so a stage foreseen here can still give its own notice.
void ProgressDisplay::foresee(std::string_view what, double estimated_seconds) {
  if (estimated_seconds > kNoticeSeconds) notice(what, estimated_seconds);
}

void ProgressDisplay::advance(double share_done) {
  share_ = std::clamp(share_done, 0.0, 1.0);
  const double now = setup_.clock();
  if (share_ == 0) rate_start_ = now;
  const double left = remaining(now);
  // Weighed before the return below, so that notices also come without a terminal. Until the rate
  // is steady, the time left rests on the estimate that stage() has already weighed.
  if (now - rate_start_ >= kSteadySeconds) notice_if_long(left);
  if (!setup_.terminal || now - last_draw_ < kRedrawSeconds) return;
  last_draw_ = now;
  std::array<char, 16> percent{};
  std::snprintf(percent.data(), percent.size(), "%.1f%%", 100 * share_);
  std::string line = std::string(setup_.program) + ": " + what_ + ": " + percent.data() + ", " +
                     human_duration(now - stage_start_) + " so far";
  if (left >= 0) line += ", about " + human_duration(left) + " left";
  // One column short of the width: a line that fills the last column may wrap on some terminals.
  if (setup_.columns > 0) line.resize(std::min(line.size(), at(setup_.columns - 1)));
  *setup_.out << '\r' << line << "\033[K" << std::flush;
  line_shown_ = true;
}

void ProgressDisplay::finish() { erase_line(); }

// The measured rate comes first: a quarter done in 5 seconds leaves 5 * 0.75 / 0.25 = 15. Without
// it the stage's estimate counts down, 20 seconds less 8 elapsed leaving 12, and once it is
// overrun the answer is -1.
double ProgressDisplay::remaining(double now) const {
  const double measured = now - rate_start_;
  if (share_ > 0 && measured >= kSteadySeconds) return measured * (1 - share_) / share_;
  const double elapsed = now - stage_start_;
  return estimate_ >= elapsed ? estimate_ - elapsed : -1;
}

void ProgressDisplay::notice_if_long(double seconds_left) {
  // Written as a negation so that a NaN is turned away too; the -1 of remaining() also ends here.
  if (noticed_ || !(seconds_left > kNoticeSeconds)) return;
  noticed_ = true;
  notice(what_, seconds_left);
}

void ProgressDisplay::notice(std::string_view what, double seconds_left) {
  erase_line();
  *setup_.out << setup_.program << ": " << what << ": about " << human_duration(seconds_left) << " " << setup_.where;
  if (seconds_left > kShareHintSeconds && setup_.cluster_would_share && setup_.cluster_would_share(what)) {
    *setup_.out << ". The cluster build, priced-routes-mpi, would share it among machines";
  }
  *setup_.out << "\n" << std::flush;
}

void ProgressDisplay::erase_line() {
  // Only a drawn line sets the flag, so no escape sequence reaches a stream that is not a
  // terminal.
  if (!line_shown_) return;
  *setup_.out << "\r\033[K" << std::flush;
  line_shown_ = false;
}

// The display keeps `where` as a view, so its text must outlive the display. Callers get a null
// pointer when quiet.
std::unique_ptr<ProgressSink> stderr_progress(bool quiet, std::string_view where,
                                              std::function<bool(std::string_view)> cluster_would_share) {
  if (quiet) return nullptr;
  const bool terminal = isatty(STDERR_FILENO) == 1;
  winsize size{};
  // If the width cannot be had it is 0, and the line is then not cut.
  const int columns = terminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  return std::make_unique<ProgressDisplay>(ProgressDisplay::Setup{
      .out = &std::cerr,
      .terminal = terminal,
      .columns = columns,
      .clock = steady_seconds,
      .where = where,
      .cluster_would_share = std::move(cluster_would_share)});
}

}  // namespace priced_routes
