/*
 * Checks that ObserverList passes the calls of a run on to the observers added to it, in the order
 * they were added, and how it merges their answers. The observers of a test write their name and
 * the event in one shared log, so a single comparison shows both who was told and in what order. A
 * single false answer ends the run, and the earliest due time becomes the wait, held between 0 and
 * IdleWaiter::kLongestWaitMs.
 */
#include "app/observer_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/port_change.h"

namespace gris {
namespace {

// Writes what it is told in a shared log, and answers as the test sets it.
class LoggingObserver : public RunObserver {
 public:
  LoggingObserver(std::string name, std::vector<std::string>& log)
      : name_(std::move(name)), log_(log) {}
  bool keep_running = true;
  int ms_until_due = IdleWaiter::kLongestWaitMs;

  void AfterKey(int key) override { Log("key " + std::string(1, static_cast<char>(key))); }
  void AfterReception(const ReceptionResult& result) override {
    Log("reception " + std::to_string(result.BytesReceived));
  }
  void AfterPortChange(const PortChange& /*change*/) override { Log("port change"); }
  bool KeepRunning(int64_t now_ms) override {
    Log("keep running " + std::to_string(now_ms));
    return keep_running;
  }
  // Writes nothing in the log, unlike the other calls: the merged wait is judged by its value
  // alone.
  int MsUntilDue(int64_t /*now_ms*/) override { return ms_until_due; }
  void RunEnded() override { Log("run ended"); }

 private:
  void Log(const std::string& event) { log_.push_back(name_ + ": " + event); }
  std::string name_;
  // A reference, so the log has to outlive the observer.
  std::vector<std::string>& log_;
};

class ObserverListTest : public ::testing::Test {
 protected:
  ObserverListTest() {
    auto owned_first = std::make_unique<LoggingObserver>("first", log);
    auto owned_second = std::make_unique<LoggingObserver>("second", log);
    first = owned_first.get();
    second = owned_second.get();
    list.Add(std::move(owned_first));
    list.Add(std::move(owned_second));
  }
  // Declared before the list, which owns observers that refer to it, so it is destroyed after
  // them.
  std::vector<std::string> log;
  ObserverList list;
  // Borrowed: the list owns both observers, and the tests use these pointers to change their
  // answers.
  LoggingObserver* first = nullptr;
  LoggingObserver* second = nullptr;
};

TEST_F(ObserverListTest, EveryObserverIsToldOfEverythingInTheOrderAdded) {
  list.AfterKey('g');
  list.AfterReception(ReceptionResult{true, 12, true, 3, 4});
  list.AfterPortChange(PortChangeOf(true, false));
  list.RunEnded();
  EXPECT_EQ(log, (std::vector<std::string>{"first: key g", "second: key g", "first: reception 12",
                                           "second: reception 12", "first: port change",
                                           "second: port change", "first: run ended",
                                           "second: run ended"}));
}

TEST_F(ObserverListTest, TheRunEndsWhenAnyOneSaysSoAndEachIsStillAsked) {
  EXPECT_TRUE(list.KeepRunning(5));
  first->keep_running = false;
  // Drops the events of the call at 5, so the comparison sees only those at 6.
  log.clear();
  EXPECT_FALSE(list.KeepRunning(6));
  EXPECT_EQ(log, (std::vector<std::string>{"first: keep running 6", "second: keep running 6"}))
      << "the second still does its pass (it may write what the first showed)";
  first->keep_running = true;
  second->keep_running = false;
  EXPECT_FALSE(list.KeepRunning(7));
}

TEST_F(ObserverListTest, TheLoopWakesForTheEarliestAndNeverSleepsLongerOrNegative) {
  struct Case {
    int first_due;
    int second_due;
    int expected;
  };
  // Of 300 and 120 the smaller is the wait. 2000 and 9000 both lie above the limit, so the limit
  // comes out, and -20 is overdue, which gives 0.
  const Case cases[] = {
      {IdleWaiter::kLongestWaitMs, IdleWaiter::kLongestWaitMs, IdleWaiter::kLongestWaitMs},
      {300, 120, 120},
      {40, 300, 40},
      {2000, 9000, IdleWaiter::kLongestWaitMs},
      {-20, 300, 0},
  };
  for (const Case& c : cases) {
    first->ms_until_due = c.first_due;
    second->ms_until_due = c.second_due;
    EXPECT_EQ(list.MsUntilDue(0), c.expected) << c.first_due << ", " << c.second_due;
  }
}

TEST(ObserverList, EmptyUntilOneIsAdded) {
  std::vector<std::string> log;
  ObserverList list;
  EXPECT_TRUE(list.Empty());
  list.Add(std::make_unique<LoggingObserver>("only", log));
  EXPECT_FALSE(list.Empty());
}

}  // namespace
}  // namespace gris
