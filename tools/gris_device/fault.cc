/*
 * Names the faults and decides which frames get one. A plan from Every counts frames and draws
 * nothing at random; one from WithRate leaves every_ at 0, which sends For down its random branch.
 * For changes the plan's state, so the faults depend on the calls made before.
 */
#include "fault.h"

#include <utility>

namespace gris::device {

std::optional<Fault> FaultFromName(std::string_view name) {
  // kNone is left out, so "none" gives nullopt like an unknown name.
  for (Fault fault : {Fault::kTruncate, Fault::kStray, Fault::kExtra, Fault::kHangup}) {
    if (name == FaultName(fault)) return fault;
  }
  return std::nullopt;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNone: return "none";
    case Fault::kTruncate: return "truncate";
    case Fault::kStray: return "stray";
    case Fault::kExtra: return "extra";
    case Fault::kHangup: return "hangup";
  }
  return "?";
}

const char* ExpectedAck(Fault fault) {
  switch (fault) {
    case Fault::kNone: return "1";
    case Fault::kTruncate:
    case Fault::kStray: return "0";
    case Fault::kExtra: return "any";
    case Fault::kHangup: return "none";
  }
  return "?";
}

FaultPlan FaultPlan::Every(std::vector<Fault> kinds, long long every) {
  FaultPlan plan;
  plan.kinds_ = std::move(kinds);
  plan.every_ = every;
  return plan;
}

FaultPlan FaultPlan::WithRate(std::vector<Fault> kinds, double rate, std::uint64_t seed) {
  FaultPlan plan;
  plan.kinds_ = std::move(kinds);
  plan.rate_ = rate;
  // The same seed gives the same sequence of draws, so a run's faults can be repeated.
  std::seed_seq fault_seed{seed, std::uint64_t{3}};
  plan.random_.seed(fault_seed);
  return plan;
}

Fault FaultPlan::For(long long number) {
  if (kinds_.empty()) return Fault::kNone;
  if (every_ > 0) {
    if (number % every_ != 0) return Fault::kNone;
    // With kinds {truncate, stray} and every 3, frame 3 is truncated, frame 6 is a stray byte and
    // frame 9 is truncated again.
    const Fault fault = kinds_[next_kind_];
    next_kind_ = (next_kind_ + 1) % kinds_.size();
    return fault;
  }
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  // The draw can be 0.0, so the strict comparison makes a rate of 0 spoil no frame.
  if (!(chance(random_) < rate_)) return Fault::kNone;
  std::uniform_int_distribution<std::size_t> pick(0, kinds_.size() - 1);
  return kinds_[pick(random_)];
}

}  // namespace gris::device
