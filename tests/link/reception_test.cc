#include "link/reception.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_serial_port.h"
#include "support/frames.h"
#include "support/recording_link_events.h"

namespace gris {
namespace {

std::vector<uint8_t> PatternFrame(uint8_t width, uint8_t height) {
  return Frame(width, height, [](int c, int r) { return static_cast<uint8_t>(7 * c + 3 * r); });
}

std::vector<uint8_t> PixelsOf(const Picture& picture) {
  return std::vector<uint8_t>(picture.Pixels.get(), picture.Pixels.get() + picture.PixelCount);
}

bool IsEmpty(const Picture& picture) {
  return picture.Width == 0 && picture.Height == 0 && picture.PixelCount == 0 &&
         !picture.Pixels && picture.Surf == 0 && picture.Gx == 0 && picture.Angle == 0;
}

// A port to feed, and the link's events written down in the port's own log, so
// that each test sees what was told between what was asked of the port.
class AcquirePictureTest : public ::testing::Test {
 protected:
  void Feed(const std::vector<uint8_t>& bytes) {
    port_.incoming.insert(port_.incoming.end(), bytes.begin(), bytes.end());
  }
  ReceptionResult Acquire() { return AcquirePicture(port_, picture_, events_); }
  // What the link told, without what was asked of the port.
  std::vector<std::string> Told() const {
    std::vector<std::string> told;
    for (const std::string& event : port_.events) {
      if (IsTold(event)) told.push_back(event);
    }
    return told;
  }
  // Everything from the end of the reception on: what was told and asked.
  std::vector<std::string> FromTheEnd() const {
    for (size_t i = 0; i < port_.events.size(); ++i) {
      if (port_.events[i].rfind("ended", 0) == 0) {
        return std::vector<std::string>(port_.events.begin() + static_cast<long>(i),
                                        port_.events.end());
      }
    }
    return {};
  }

  FakeSerialPort port_;
  Picture picture_;
  RecordingLinkEvents events_{&port_.events};

 private:
  static bool IsTold(const std::string& event) {
    for (const char* told : {"progress", "ended", "answered"}) {
      if (event.rfind(told, 0) == 0) return true;
    }
    return false;
  }
};

TEST(ReceivePictureTest, StoresWholeFramesOfEverySize) {
  struct Case {
    uint8_t width, height;
  };
  for (const Case& size : {Case{0, 0}, Case{0, 9}, Case{9, 0}, Case{1, 1}, Case{20, 20},
                           Case{100, 7}, Case{128, 128}, Case{255, 255}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const std::vector<uint8_t> frame = PatternFrame(size.width, size.height);
    FakeSerialPort port;
    port.incoming.assign(frame.begin(), frame.end());
    Picture picture;
    picture.GenerateTestPicture();  // a previous picture is replaced whatever its size
    std::vector<uint16_t> progress;
    const ReceptionResult result =
        ReceivePicture(port, picture, [&](uint16_t count) { progress.push_back(count); });

    const int pixels = size.width * size.height;
    EXPECT_TRUE(result.received);
    EXPECT_EQ(result.BytesReceived, pixels);
    EXPECT_EQ(picture.Width, size.width);
    EXPECT_EQ(picture.Height, size.height);
    EXPECT_EQ(picture.PixelCount, pixels);
    EXPECT_EQ(PixelsOf(picture), std::vector<uint8_t>(frame.begin() + 2, frame.end()));
    std::vector<uint16_t> expected_progress;
    for (int count = 512; count <= pixels; count += 512) {
      expected_progress.push_back(static_cast<uint16_t>(count));
    }
    EXPECT_EQ(progress, expected_progress);
    // Two header waits of 100 ms, then one of 1000 ms before each pixel byte.
    std::vector<int> expected_waits{100, 100};
    expected_waits.resize(static_cast<size_t>(pixels) + 2, 1000);
    EXPECT_EQ(port.wait_timeouts, expected_waits);
    EXPECT_TRUE(port.incoming.empty());
    EXPECT_EQ(port.virtual_ms, 0);
  }
}

TEST(ReceivePictureTest, TheLastProgressOfTheLargestFrameIs65024) {
  const std::vector<uint8_t> frame = PatternFrame(255, 255);
  FakeSerialPort port;
  port.incoming.assign(frame.begin(), frame.end());
  Picture picture;
  uint16_t last = 0;
  const ReceptionResult result =
      ReceivePicture(port, picture, [&](uint16_t count) { last = count; });
  EXPECT_EQ(result.BytesReceived, 65025);
  EXPECT_EQ(last, 65024);
}

TEST(ReceivePictureTest, AHeaderThatStopsFailsAndEmptiesThePicture) {
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{9}}) {
    SCOPED_TRACE(bytes.size());
    FakeSerialPort port;
    port.incoming.assign(bytes.begin(), bytes.end());
    Picture picture;
    picture.GenerateTestPicture();
    const ReceptionResult result = ReceivePicture(port, picture, nullptr);
    EXPECT_FALSE(result.received);
    EXPECT_EQ(result.BytesReceived, 0);
    EXPECT_TRUE(IsEmpty(picture));
    EXPECT_EQ(port.wait_timeouts, std::vector<int>(bytes.size() + 1, 100));
    EXPECT_EQ(port.virtual_ms, 100);
  }
}

TEST(ReceivePictureTest, PixelsThatStopFailAfterTheirTimeoutWithTheirCount) {
  std::vector<uint8_t> frame = PatternFrame(20, 20);
  frame.resize(2 + 300);
  FakeSerialPort port;
  port.incoming.assign(frame.begin(), frame.end());
  Picture picture;
  const ReceptionResult result = ReceivePicture(port, picture, nullptr);
  EXPECT_FALSE(result.received);
  EXPECT_EQ(result.BytesReceived, 300);
  EXPECT_TRUE(IsEmpty(picture));
  EXPECT_EQ(port.events.back(), "timeout 1000");
  EXPECT_EQ(port.virtual_ms, 1000);
}

TEST_F(AcquirePictureTest, AWholeFrameIsMeasuredToldAndAcknowledgedInThatOrder) {
  // A bright 10 x 10 square in a dark 128 x 128 picture.
  Feed(Frame(128, 128, [](int c, int r) {
    return static_cast<uint8_t>(c >= 40 && c < 50 && r >= 60 && r < 70 ? 200 : 10);
  }));

  const ReceptionResult result = Acquire();

  EXPECT_TRUE(result.received);
  std::vector<std::string> expected_told;
  for (int count = 512; count <= 16384; count += 512) {
    expected_told.push_back("progress " + std::to_string(count) + " / 16384");
  }
  expected_told.insert(expected_told.end(), {"ended whole 16384", "answered"});
  EXPECT_EQ(Told(), expected_told);
  // Told that it ended before the answer, and that it was answered once the
  // answer had left.
  EXPECT_EQ(FromTheEnd(), (std::vector<std::string>{"ended whole 16384", "purge", "write 255",
                                                    "write 1", "drain", "answered"}));
  // The 10 x 10 square, worked by hand: centroid (44.5, 64.5); each central moment
  // 10 x (0.25 + 2.25 + 6.25 + 12.25 + 20.25) x 2 = 825, the product moment 0; so
  // both principal moments are 825, and the angle atan2(-0, +0) / 2 is -0.
  EXPECT_EQ(picture_.PixelCount, 16384);
  EXPECT_EQ(picture_.Surf, 100);
  EXPECT_DOUBLE_EQ(picture_.Gx, 44.5);
  EXPECT_DOUBLE_EQ(picture_.Gy, 64.5);
  EXPECT_DOUBLE_EQ(picture_.I1, 825);
  EXPECT_DOUBLE_EQ(picture_.I2, 825);
  EXPECT_EQ(picture_.Angle, 0);
  EXPECT_TRUE(std::signbit(picture_.Angle));
  EXPECT_EQ(port_.PendingOutput(), 0);
}

// The picture is measured row by row as it comes: pieces that cut rows anywhere,
// then the last rows byte by byte, still give the measure of the whole picture.
TEST_F(AcquirePictureTest, AFrameInPiecesThatCutItsRowsIsMeasuredWhole) {
  // Two bright 10 x 10 squares, columns 40 to 49, in the first and the last ten
  // rows of a 128 x 128 picture.
  Feed(Frame(128, 128, [](int c, int r) {
    return static_cast<uint8_t>(c >= 40 && c < 50 && (r < 10 || r >= 118) ? 200 : 10);
  }));
  port_.chunk_sizes = {2, 37, 700, 4000, 9001, 129, 1000};  // 1514 bytes left one by one

  Acquire();

  // Worked by hand: Surf 200; Gx 44.5; Gy (4.5 + 122.5) / 2 = 63.5. About x, 825 for
  // each square (as above). About y, each square is 59 rows from the centroid:
  // 10 x (82.5 + 10 x 59^2) = 348925, twice 697850. The product moment is 0 (the
  // squares lie one above the other), so I1 697850 and I2 1650.
  EXPECT_EQ(picture_.Surf, 200);
  EXPECT_DOUBLE_EQ(picture_.Gx, 44.5);
  EXPECT_DOUBLE_EQ(picture_.Gy, 63.5);
  EXPECT_DOUBLE_EQ(picture_.I1, 697850);
  EXPECT_DOUBLE_EQ(picture_.I2, 1650);
}

TEST_F(AcquirePictureTest, AnEmptyFrameSucceedsWithNoPixelByteRead) {
  Feed({0, 7});
  Acquire();
  EXPECT_EQ(Told(), (std::vector<std::string>{"ended whole 0", "answered"}));
  EXPECT_EQ(picture_.Width, 0);
  EXPECT_EQ(picture_.Height, 7);
  EXPECT_EQ(picture_.PixelCount, 0);
  EXPECT_EQ(port_.Count("read"), 2);
  EXPECT_EQ(port_.written, (std::vector<uint8_t>{255, 1}));
}

TEST_F(AcquirePictureTest, AStrayByteFailsAfterTheHeaderTimeout) {
  Feed({42});
  Acquire();
  EXPECT_EQ(port_.virtual_ms, 100);
  EXPECT_EQ(FromTheEnd(), (std::vector<std::string>{"ended failed 0", "purge", "write 255",
                                                    "write 0", "drain", "answered"}));
}

TEST_F(AcquirePictureTest, ATruncatedFrameFailsWithItsCountAndEmptiesThePicture) {
  Feed(Frame(32, 32, [](int, int) { return uint8_t{200}; }));
  ASSERT_TRUE(Acquire().received);

  std::vector<uint8_t> frame = PatternFrame(20, 20);
  frame.resize(2 + 300);
  Feed(frame);
  const ReceptionResult result = Acquire();

  EXPECT_FALSE(result.received);
  EXPECT_EQ(result.BytesReceived, 300);
  EXPECT_EQ(Told().back(), "answered");
  EXPECT_EQ(Told()[Told().size() - 2], "ended failed 300");
  EXPECT_TRUE(IsEmpty(picture_));
  EXPECT_EQ(port_.virtual_ms, 1000);
  EXPECT_EQ(port_.written, (std::vector<uint8_t>{255, 1, 255, 0}));
}

TEST_F(AcquirePictureTest, BytesBeforeTheAcknowledgementAreDiscardedAndLaterOnesKept) {
  Feed(PatternFrame(4, 4));
  Feed({4, 4, 1, 2, 3});  // a further frame begun without waiting for the answer
  port_.arriving_on_write = {9, 9};
  EXPECT_TRUE(Acquire().received);
  EXPECT_EQ(port_.purges, 1);
  EXPECT_EQ(port_.written, (std::vector<uint8_t>{255, 1}));
  // Only what came after the acknowledgement waits for the next pass.
  EXPECT_EQ(port_.PendingInput(), 2);
}

// The bulk path: bytes the port already holds are taken in one go, but never past
// the next progress count, and a wait still comes before each chunk not yet there.
TEST(ReceivePixelsInChunksTest, ChunksCrossingProgressStepsAreSplitAtThem) {
  FakeSerialPort port;
  const std::vector<uint8_t> frame = PatternFrame(40, 30);  // 1200 pixels
  port.incoming.assign(frame.begin(), frame.end());
  port.chunk_sizes = {1, 1, 700, 400, 100};
  Picture picture;
  std::vector<uint16_t> progress;
  const ReceptionResult result =
      ReceivePicture(port, picture, [&](uint16_t count) { progress.push_back(count); });
  ASSERT_TRUE(result.received);
  EXPECT_EQ(result.BytesReceived, 1200);
  EXPECT_EQ(PixelsOf(picture), std::vector<uint8_t>(frame.begin() + 2, frame.end()));
  EXPECT_EQ(progress, (std::vector<uint16_t>{512, 1024}));
  // 700 = 512 up to the first count + 188; 400 = 324 up to the second + 76; 100.
  EXPECT_EQ(port.events,
            (std::vector<std::string>{"wait 100", "read", "wait 100", "read", "wait 1000",
                                      "bulk 512", "wait 1000", "bulk 188", "wait 1000",
                                      "bulk 324", "wait 1000", "bulk 76", "wait 1000",
                                      "bulk 100"}));
}

TEST(ReceivePixelsInChunksTest, AFrameCutInTheMiddleOfAChunkCountsWhatCame) {
  FakeSerialPort port;
  std::vector<uint8_t> frame = PatternFrame(20, 20);  // 400 pixels, of which 250 come
  frame.resize(2 + 250);
  port.incoming.assign(frame.begin(), frame.end());
  port.chunk_sizes = {2, 150, 300};  // the last chunk holds what is left: 100 bytes
  Picture picture;
  const ReceptionResult result = ReceivePicture(port, picture, nullptr);
  EXPECT_FALSE(result.received);
  EXPECT_EQ(result.BytesReceived, 250);
  EXPECT_TRUE(result.header_received);
  EXPECT_EQ(result.width, 20);
  EXPECT_TRUE(IsEmpty(picture));
  EXPECT_EQ(port.events.back(), "timeout 1000");
  EXPECT_EQ(port.virtual_ms, 1000);
}

TEST(SendAcknowledgeTest, ReturnsOnlyOnceBothBytesHaveLeft) {
  FakeSerialPort port;
  SendAcknowledge(port, 1);
  EXPECT_EQ(port.events, (std::vector<std::string>{"write 255", "write 1", "drain"}));
  EXPECT_EQ(port.PendingOutput(), 0);
}

}  // namespace
}  // namespace gris
