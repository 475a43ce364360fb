#include "app/reception_measurer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "picture/moments.h"
#include "picture/picture.h"

namespace gris {
namespace {

// Keeps what it is handed; the first Take waits until the test opens the gate, so
// that the loop's side runs ahead of the measuring thread.
class GatedSink : public ReceptionSink {
 public:
  void Take(const MeasuredReception& reception) override {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
    indexes.push_back(reception.index);
    pixels.push_back(reception.record.pixels);
    fields.push_back(reception.row_fields);
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

  std::vector<uint64_t> indexes;
  std::vector<std::vector<uint8_t>> pixels;
  std::vector<std::vector<std::string>> fields;

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A 3 x 1 frame whose pixels are n, n + 1, n + 2, as a reception leaves it.
void ReceiveFrame(Picture& picture, uint8_t n) {
  picture.Resize(3, 1);
  for (uint8_t i = 0; i < 3; ++i) picture.Pixels[i] = static_cast<uint8_t>(n + i);
  ComputeMoments(picture, 127);
}

// The loop goes on overwriting its one picture while the measuring thread is held
// up, well past the receptions allowed to wait: every reception still reaches each
// sink, in order, with the pixels it had when it ended.
TEST(ReceptionMeasurer, EveryReceptionReachesEachSinkInOrderWithItsOwnFrame) {
  constexpr int kCount = static_cast<int>(ReceptionMeasurer::kMaxWaiting) * 3;
  Picture picture;
  GatedSink first, second;
  ReceptionMeasurer measurer(picture);
  measurer.AddSink(&first);
  measurer.AddSink(&second);
  std::atomic<int> handed{0};
  std::thread loop([&] {
    for (int n = 0; n < kCount; ++n) {
      ReceiveFrame(picture, static_cast<uint8_t>(n));
      measurer.AfterReception({true, 3, true, 3, 1, 127});
      ++handed;
    }
  });
  first.Open();
  second.Open();
  loop.join();
  measurer.RunEnded();
  EXPECT_EQ(handed, kCount);
  for (GatedSink* sink : {&first, &second}) {
    ASSERT_EQ(sink->indexes.size(), static_cast<size_t>(kCount));
    for (int n = 0; n < kCount; ++n) {
      EXPECT_EQ(sink->indexes[static_cast<size_t>(n)], static_cast<uint64_t>(n + 1));
      const auto v = static_cast<uint8_t>(n);
      EXPECT_EQ(sink->pixels[static_cast<size_t>(n)],
                (std::vector<uint8_t>{v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2)}));
    }
  }
}

// The loop is not held while the measuring thread is: up to kMaxWaiting receptions
// are taken at once, and only then does the loop wait for room.
TEST(ReceptionMeasurer, TheLoopWaitsOnlyOnceTheWaitingRoomIsFull) {
  Picture picture;
  GatedSink sink;
  ReceptionMeasurer measurer(picture);
  measurer.AddSink(&sink);
  std::atomic<int> handed{0};
  std::thread loop([&] {
    for (size_t n = 0; n < ReceptionMeasurer::kMaxWaiting + 3; ++n) {
      ReceiveFrame(picture, 1);
      measurer.AfterReception({true, 3, true, 3, 1, 127});
      ++handed;
    }
  });
  // One is being handed over (held at the gate), kMaxWaiting wait behind it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (handed < static_cast<int>(ReceptionMeasurer::kMaxWaiting) + 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(handed, static_cast<int>(ReceptionMeasurer::kMaxWaiting) + 1);
  sink.Open();
  loop.join();
  measurer.Drain();
  EXPECT_EQ(sink.indexes.size(), ReceptionMeasurer::kMaxWaiting + 3);
}

// A failed reception has its row with the size it announced and no measures, and
// no pixels, even after a whole one; a whole one its measures (by hand: the 200
// alone above 127, at x 1).
TEST(ReceptionMeasurer, AFailedReceptionHasNoMeasuresNorPixels) {
  Picture picture;
  GatedSink sink;
  sink.Open();
  ReceptionMeasurer measurer(picture);
  measurer.AddSink(&sink);
  picture.Resize(2, 1);
  picture.Pixels[0] = 10;
  picture.Pixels[1] = 200;
  ComputeMoments(picture, 127);
  measurer.AfterReception({true, 2, true, 2, 1, 127});
  measurer.Drain();  // the failed one then reuses what the whole one was handed in
  measurer.AfterReception({false, 1, true, 2, 1});
  measurer.Drain();
  ASSERT_EQ(sink.fields.size(), 2u);
  const std::vector<std::string>& whole = sink.fields[0];
  const std::vector<std::string>& failed = sink.fields[1];
  ASSERT_GT(whole.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(whole.begin() + 2, whole.begin() + 9),
            (std::vector<std::string>{"2", "1", "2", "1", "1", "0", "1"}));
  ASSERT_EQ(failed.size(), whole.size());
  EXPECT_EQ(std::vector<std::string>(failed.begin() + 2, failed.begin() + 6),
            (std::vector<std::string>{"2", "1", "1", "0"}));
  for (size_t i = 6; i < failed.size(); ++i) EXPECT_EQ(failed[i], "") << "column " << i;
  EXPECT_EQ(sink.pixels[0], (std::vector<uint8_t>{10, 200}));
  EXPECT_TRUE(sink.pixels[1].empty());
}

}  // namespace
}  // namespace gris
