// The hand-over between the drawing thread and a window's presenter thread, with a
// scripted presenter in place of a platform's.
#include "display/presenter_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "display/indexed_image.h"

namespace gris {
namespace {

using Request = PresenterThread::Request;

// A presenter thread whose work is the test's `script`, and the runs it made.
struct ScriptedPresenter {
  std::function<void(PresenterThread&)> script;
  std::atomic<int> runs{0};
  PresenterThread thread{[this] {
    ++runs;
    script(thread);
  }};
};

// The presenter of a display with room for 800 x 600 that opens every window asked
// for and then sleeps until stopped; it keeps the last request.
void OpenAndSleep(PresenterThread& thread, std::optional<Request>* kept) {
  *kept = thread.AwaitOpen({10, 20, 800, 600});
  if (!*kept) return;
  thread.TellShown(0, true);
  thread.Opened();
  while (thread.Sleep(std::nullopt)) {
  }
}

TEST(PresenterThreadTest, ADisplayThatCannotBeUsedStopsThePresenterAndStartsAnew) {
  ScriptedPresenter presenter;
  presenter.script = [](PresenterThread& thread) { thread.Failed(); };
  PresenterThread::Area usable;
  EXPECT_FALSE(presenter.thread.Start(&usable));
  // Stopped and joined: the next start runs the presenter again.
  EXPECT_FALSE(presenter.thread.Start(&usable));
  EXPECT_EQ(presenter.runs, 2);
}

TEST(PresenterThreadTest, StartGivesTheAreaAndOpenHandsTheRequestOver) {
  ScriptedPresenter presenter;
  std::optional<Request> kept;
  presenter.script = [&](PresenterThread& thread) { OpenAndSleep(thread, &kept); };
  PresenterThread::Area usable;
  ASSERT_TRUE(presenter.thread.Start(&usable));
  EXPECT_EQ(usable.x, 10);
  EXPECT_EQ(usable.y, 20);
  EXPECT_EQ(usable.width, 800);
  EXPECT_EQ(usable.height, 600);
  IndexedImage image;
  image.Reset(8, 8);
  ASSERT_TRUE(presenter.thread.Open({640, 480, "title", &image}));
  // One window at a time.
  EXPECT_FALSE(presenter.thread.Open({640, 480, "another", &image}));
  presenter.thread.Stop();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->width, 640);
  EXPECT_EQ(kept->height, 480);
  EXPECT_EQ(kept->title, "title");
  EXPECT_EQ(kept->image, &image);
  EXPECT_EQ(presenter.runs, 1);
}

TEST(PresenterThreadTest, AWindowThatCannotBeOpenedStopsThePresenter) {
  ScriptedPresenter presenter;
  presenter.script = [](PresenterThread& thread) {
    if (thread.AwaitOpen({0, 0, 800, 600})) thread.Failed();
  };
  IndexedImage image;
  image.Reset(8, 8);
  EXPECT_FALSE(presenter.thread.Open({640, 480, "title", &image}));
  // The presenter ended and was joined: a new one starts for the next window.
  PresenterThread::Area usable;
  EXPECT_TRUE(presenter.thread.Start(&usable));
  EXPECT_EQ(presenter.runs, 2);
}

// WaitUntilShown returns only once the presenter has told that the screen shows
// what was drawn before the call.
TEST(PresenterThreadTest, WaitUntilShownWaitsForTheDrawingToBeShown) {
  IndexedImage image;
  image.Reset(8, 8);
  std::atomic<bool> told{false};
  ScriptedPresenter presenter;
  presenter.script = [&](PresenterThread& thread) {
    if (!thread.AwaitOpen({0, 0, 800, 600})) return;
    thread.TellShown(image.Generation(), true);
    thread.Opened();
    // Woken by the change, it shows it, slowly: a wait that did not wait for it
    // would be over long before.
    if (!thread.Sleep(std::nullopt)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t generation = image.Generation();
    told = true;
    thread.TellShown(generation, true);
    while (thread.Sleep(std::nullopt)) {
    }
  };
  ASSERT_TRUE(presenter.thread.Open({8, 8, "title", &image}));
  image.BeginBatch();
  image.Store(1, 1, 200);
  image.MarkChanged(1, 1, 1, 1);
  image.EndBatch();
  presenter.thread.NoteChange();
  presenter.thread.WaitUntilShown(60000);
  EXPECT_TRUE(told);
}

// A presenter sleeping on something of its own is woken there for every change
// and for the stop.
TEST(PresenterThreadTest, AnOwnWakeUpIsCalledForEachChangeAndTheStop) {
  std::atomic<int> wake_ups{0};
  std::atomic<bool> registered{false};
  ScriptedPresenter presenter;
  presenter.script = [&](PresenterThread& thread) {
    if (!thread.AwaitOpen({0, 0, 800, 600})) return;
    thread.SetWakeUp([&] { ++wake_ups; });
    registered = true;
    thread.Opened();
    while (thread.BeginOwnSleep()) {
    }
    thread.SetWakeUp({});
  };
  IndexedImage image;
  image.Reset(8, 8);
  ASSERT_TRUE(presenter.thread.Open({8, 8, "title", &image}));
  ASSERT_TRUE(registered);
  presenter.thread.NoteChange();
  presenter.thread.NoteChange();
  EXPECT_EQ(wake_ups, 2);
  presenter.thread.Stop();
  EXPECT_EQ(wake_ups, 3);
  // Forgotten with the presenter: no more calls.
  presenter.thread.NoteChange();
  EXPECT_EQ(wake_ups, 3);
}

}  // namespace
}  // namespace gris
