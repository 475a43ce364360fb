// The queue of the keys typed in a window, between the presenter thread that adds
// them and the drawing thread that takes them.
#include "display/window_keys.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace gris {
namespace {

TEST(WindowKeysTest, KeysAddedOnAnotherThreadAreTakenOnceEachInOrder) {
  WindowKeys keys;
  constexpr int kCount = 5000;
  std::thread presenter([&] {
    for (int key = 0; key < kCount; ++key) keys.Add(key);
  });
  std::vector<int> taken;
  while (taken.size() < kCount) {
    if (const std::optional<int> key = keys.Take()) taken.push_back(*key);
  }
  presenter.join();
  for (int key = 0; key < kCount; ++key) ASSERT_EQ(taken[static_cast<size_t>(key)], key);
  EXPECT_FALSE(keys.Waiting());
  EXPECT_FALSE(keys.Take().has_value());
  EXPECT_FALSE(keys.FirstKeyTime().has_value());
}

TEST(WindowKeysTest, TheFirstKeysTimeIsWhenItCame) {
  WindowKeys keys;
  const WindowKeys::Clock::time_point before = WindowKeys::Clock::now();
  keys.Add('g');
  const WindowKeys::Clock::time_point between = WindowKeys::Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  keys.Add('n');
  ASSERT_TRUE(keys.FirstKeyTime().has_value());
  EXPECT_GE(*keys.FirstKeyTime(), before);
  EXPECT_LE(*keys.FirstKeyTime(), between);
  keys.Take();
  EXPECT_GT(*keys.FirstKeyTime(), between) << "the second key's time once the first is taken";
}

// The flag is what a platform waits on: it must say "waiting" exactly while a key
// waits, told only at the changes.
TEST(WindowKeysTest, TheReadyFlagIsToldOfEveryChangeAndOfTheStateWhenSet) {
  WindowKeys keys;
  keys.Add('a');
  std::vector<bool> told;
  keys.SetReadyFlag([&](bool waiting) { told.push_back(waiting); });
  EXPECT_EQ(told, std::vector<bool>({true})) << "a key waits already";
  keys.Add('b');
  keys.Take();
  EXPECT_EQ(told, std::vector<bool>({true})) << "keys waited all along";
  keys.Take();
  keys.Take();  // none left: no change
  keys.Add('c');
  EXPECT_EQ(told, std::vector<bool>({true, false, true}));
  keys.SetReadyFlag({});
  keys.Take();
  EXPECT_EQ(told.size(), 3u) << "a flag taken away is told nothing more";
}

}  // namespace
}  // namespace gris
