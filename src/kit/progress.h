// Progress: how a long run tells the user what it is doing, without printing.
//
// The solver and the engines talk to a ProgressSink: the solver names each
// stage with its own estimate of the stage's time before running it, the
// engine running it reports the share done now and then, and the solver
// says when the answer is in. They never print; a sink may be null, and then
// nothing is reported at all. The display that shows it on standard error is
// the program's own (app/progress_display.h).
#pragma once

#include <string>
#include <string_view>

namespace priced_routes {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // A stage begins: what it does, in words, and the program's estimate of its seconds.
  virtual void stage(std::string_view what, double estimated_seconds) = 0;
  // Before a stage that others follow: the stages ahead, in words, and the
  // program's estimate of their seconds in all. A sink that tells no
  // outlook ignores it.
  virtual void foresee(std::string_view /*what*/, double /*estimated_seconds*/) {}
  // This share (0..1, never falling within a stage) of the current stage is done.
  virtual void advance(double share_done) = 0;
  // The answer is in: erase any progress line.
  virtual void finish() = 0;
};

// An engine's run as consecutive phases, each a fixed share of the whole,
// reported to a sink that may be null. Shares of a phase become shares of
// the run; done() reports the whole run done.
class PhaseProgress {
 public:
  explicit PhaseProgress(ProgressSink* sink) : sink_(sink) {}

  bool active() const { return sink_ != nullptr; }
  // The next phase begins; it takes `weight` of the run (the weights add up to at most 1).
  void begin(double weight) {
    start_ += weight_;
    weight_ = weight;
    advance(0);
  }
  // This share (0..1) of the current phase is done.
  void advance(double share) const {
    if (sink_ != nullptr) sink_->advance(start_ + weight_ * share);
  }
  void done() const {
    if (sink_ != nullptr) sink_->advance(1);
  }

 private:
  ProgressSink* sink_;
  double start_ = 0;   // the share of the run before the current phase
  double weight_ = 0;  // the current phase's share of the run
};

// A count in words: exact below a million ("52136"), else two digits and a
// power of ten ("1.6e24").
std::string rough_count(double count);

}  // namespace priced_routes
