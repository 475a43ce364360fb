#pragma once

#include <memory>
#include <vector>

#include "app/run_observer.h"

namespace gris {

// Several observers told as one, in the order they were added: each is told of
// everything (an observer that shows or writes something is never skipped), the
// run keeps going while every one of them says so, and the loop wakes for the
// earliest of them.
class ObserverList : public RunObserver {
 public:
  ObserverList() = default;
  // Destroys them in the order they were added: one that feeds those after it (the
  // measuring thread) stops before they go.
  ~ObserverList() override;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  void Add(std::unique_ptr<RunObserver> observer) { observers_.push_back(std::move(observer)); }
  bool Empty() const { return observers_.empty(); }

  void AfterKey(int key) override;
  void AfterReception(const ReceptionResult& result) override;
  void DuringReception(uint16_t count, uint16_t total, int64_t now_ms) override;
  void AfterPortChange(const PortChange& change) override;
  bool KeepRunning(int64_t now_ms) override;
  int MsUntilDue(int64_t now_ms) override;
  void RunEnded() override;

 private:
  std::vector<std::unique_ptr<RunObserver>> observers_;
};

}  // namespace gris
