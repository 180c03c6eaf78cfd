// ProgressDisplay: the progress sink (kit/progress.h) that the program shows
// on standard error:
//
//   - one notice a stage, as soon as an estimate of its remaining time
//     passes kNoticeSeconds: the stage's own estimate, or the running one
//     (elapsed / share done * share left) once the stage has run a second
//     since it last reported a share of 0 (work that reports no share, as
//     the threshold walk's search for its bracket, is not in the rate):
//       priced-routes: listing about 1.6e24 priced routes: about 10^7 years here
//     and, past kShareHintSeconds, where the cluster build would share the
//     work among machines, a sentence that says so;
//     A stage that follows a long one is told too when it is long itself, so
//     that a fallback (an engine that declined or ran out of its allowance)
//     that changes the outlook is told as well.
//   - a notice of the stages ahead (foresee) when their estimate passes
//     kNoticeSeconds, so that a run whose first stage is short and whose
//     next is long says so at its start:
//       priced-routes: counting the priced routes by the frontier's states, then the k-th cost: about 21 seconds here
//   - on a terminal, a line rewritten in place with '\r' at most every
//     kRedrawSeconds: the stage, its share done, the time it has taken and
//     the time it has left, cut to the terminal's width (a wrapped line
//     could not be rewritten); erased ("\r\033[K") when the answer is in;
//
// The clock and the stream are handed in, so that tests need neither real
// time nor a terminal. Calls come from one thread (the listing engine's
// helpers report through the thread that started them). Tested in
// tests/app/progress_test.cpp.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "kit/progress.h"

namespace priced_routes {

inline constexpr double kNoticeSeconds = 10;  // past this estimate the user is told, once a stage
inline constexpr double kRedrawSeconds = 0.25;  // the terminal line is rewritten at most this often
inline constexpr double kSteadySeconds = 1;  // a stage's own rate is trusted once it has run this long
inline constexpr double kShareHintSeconds = 3600;  // past this a notice of work a cluster would share says so

// A duration in words, rounded to its largest unit: "45 seconds", "3 minutes",
// "5 hours", "12 days", "800 years", "10^7 years" (from 10^4 years on, the
// power of ten below).
std::string human_duration(double seconds);

class ProgressDisplay final : public ProgressSink {
 public:
  using Clock = std::function<double()>;  // seconds since any fixed time

  struct Setup {
    std::ostream* out = nullptr;
    bool terminal = false;  // the stream is shown on a terminal: draw the line in place
    int columns = 0;        // the terminal's width, to which the line is cut so that it never wraps; 0: none
    Clock clock;
    std::string_view program = "priced-routes";  // heads every line
    std::string_view where = "here";  // where the notice's time is spent ("on this job" in the cluster build)
    // Work the cluster build would share among machines: its notice past
    // kShareHintSeconds says so. None: never said (the cluster build itself).
    std::function<bool(std::string_view what)> cluster_would_share{};
  };

  explicit ProgressDisplay(Setup setup);
  ~ProgressDisplay() override;  // erases the line if one is still shown
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void stage(std::string_view what, double estimated_seconds) override;
  void foresee(std::string_view what, double estimated_seconds) override;
  void advance(double share_done) override;
  void finish() override;

 private:
  // The time left in the stage, or a negative value when there is no basis for one.
  double remaining(double now) const;
  void notice_if_long(double seconds_left);
  void notice(std::string_view what, double seconds_left);
  void erase_line();

  Setup setup_;
  std::string what_;
  double estimate_ = 0;
  double stage_start_ = 0;
  double rate_start_ = 0;  // the last time the stage had done a share of 0, where its rate is measured from
  double share_ = 0;
  double last_draw_ = 0;
  bool noticed_ = false;
  bool line_shown_ = false;
};

// The display on standard error, with the steady clock; a terminal line only
// when standard error is a terminal, as wide as it is.
// When quiet there is none, so that nothing is weighed or estimated for a
// display that would show nothing.
std::unique_ptr<ProgressSink> stderr_progress(bool quiet, std::string_view where = "here",
                                              std::function<bool(std::string_view)> cluster_would_share = {});

}  // namespace priced_routes
