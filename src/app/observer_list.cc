/*
 * Forwards each call of the run to the held observers in turn, and merges the answers of the two
 * calls that return one: a logical "and" for KeepRunning, a minimum for MsUntilDue.
 */
#include "app/observer_list.h"

#include <algorithm>

#include "app/idle_waiter.h"

namespace gris {

ObserverList::~ObserverList() {
  // A vector promises no order for destroying its elements, so each is reset by hand from the
  // front.
  for (auto& observer : observers_) observer.reset();
}

void ObserverList::AfterKey(int key) {
  for (auto& observer : observers_) observer->AfterKey(key);
}

void ObserverList::AfterReception(const ReceptionResult& result) {
  for (auto& observer : observers_) observer->AfterReception(result);
}

void ObserverList::DuringReception(uint16_t count, uint16_t total, int64_t now_ms) {
  for (auto& observer : observers_) observer->DuringReception(count, total, now_ms);
}

void ObserverList::AfterPortChange(const PortChange& change) {
  for (auto& observer : observers_) observer->AfterPortChange(change);
}

bool ObserverList::KeepRunning(int64_t now_ms) {
  bool keep_running = true;
  for (auto& observer : observers_) {
    // No early return: the observers after a refusal still get this turn.
    if (!observer->KeepRunning(now_ms)) keep_running = false;
  }
  return keep_running;
}

int ObserverList::MsUntilDue(int64_t now_ms) {
  // Observers giving 120 and -5 yield -5, raised to 0 below.
  int due = IdleWaiter::kLongestWaitMs;
  for (auto& observer : observers_) due = std::min(due, observer->MsUntilDue(now_ms));
  return std::max(due, 0);
}

void ObserverList::RunEnded() {
  for (auto& observer : observers_) observer->RunEnded();
}

}  // namespace gris
