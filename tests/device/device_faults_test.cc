// Faults on purpose: what reaches the program's side, and what the frame line says.
#include <gtest/gtest.h>

#include "device/device_harness.h"

namespace gris::device_test {
namespace {

// An upper limit for the device to end by itself; it has to cover the silences the faults add,
// over a second for each truncated frame.
constexpr milliseconds kExit(15000);

// Puts the options shared by most of these tests first: no pause between frames and a 10x10
// picture, which makes a frame of 2 + 100 = 102 bytes.
std::vector<std::string> Args(const TempFolder& folder, std::vector<std::string> more) {
  std::vector<std::string> args = {"--link", folder.Program(), "--interval", "0", "--size", "10x10"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(DeviceFaults, TruncateSendsHalfThenStaysSilentPastThePixelTimeout) {
  TempFolder folder;
  DeviceProcess device(Args(folder, {"--count", "2", "--fault", "truncate"}));
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  // 102 bytes make the frame; half of them come, then nothing for over a second.
  EXPECT_EQ(peer.Read(102, milliseconds(1000)).size(), 51u);
  // Taken before the second read, which moves last_byte_at on to the next frame.
  const auto end_of_first = peer.last_byte_at();
  peer.Ack(0);
  // The second frame is cut as well, so again 51 bytes come. The 3 second limit leaves room for
  // the silence before them.
  const auto second = peer.Read(51, milliseconds(3000));
  EXPECT_EQ(second.size(), 51u);
  EXPECT_GE(peer.last_byte_at() - end_of_first, milliseconds(1000));
  peer.Ack(0);
  ASSERT_EQ(device.Wait(kExit), 0);
  // An answer is two bytes, 255 and then 0 or 1. After half a frame the device expects 0, so this
  // answer counts under ack0 and not as unexpected.
  EXPECT_NE(device.out().find("frame 1 10x10 sent 51 bytes fault truncate expect 0 ack 255 0 rtt "),
            std::string::npos) << device.out();
  EXPECT_NE(device.out().find("ack1 0 ack0 2 missing 0 malformed 0 unexpected 0"), std::string::npos);
}

TEST(DeviceFaults, StraySendsOneByteThenStaysSilentPastTheHeaderTimeout) {
  TempFolder folder;
  // With --fault-every 2 the first frame stays whole and the second is spoiled.
  DeviceProcess device(Args(folder, {"--count", "2", "--fault", "stray", "--fault-every", "2"}));
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(peer.ReadFrame(&width, &height, &pixels));  // frame 1 is whole
  peer.Ack(1);
  // Asks for two bytes so that a second one, if sent, would be seen; the single byte is then
  // answered with 0.
  EXPECT_EQ(peer.Read(2, milliseconds(500)).size(), 1u);
  peer.Ack(0);
  ASSERT_EQ(device.Wait(kExit), 0);
  EXPECT_NE(device.out().find("frame 2 10x10 sent 1 bytes fault stray expect 0 ack 255 0 rtt "),
            std::string::npos) << device.out();
}

TEST(DeviceFaults, StrayIsFollowedByTheNextFrameOnlyAfterTheHeaderTimeout) {
  TempFolder folder;
  DeviceProcess device(Args(folder, {"--count", "2", "--fault", "stray", "--fault-every", "1"}));
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  ASSERT_EQ(peer.Read(1).size(), 1u);
  const auto stray_at = peer.last_byte_at();
  peer.Ack(0);
  ASSERT_EQ(peer.Read(1).size(), 1u);
  // The gap is measured between arrivals on this side: the second stray byte must come at least
  // 100 ms after the first, although the answer went out at once.
  EXPECT_GE(peer.last_byte_at() - stray_at, milliseconds(100));
  peer.Ack(0);
  EXPECT_EQ(device.Wait(kExit), 0);
}

TEST(DeviceFaults, ExtraAppendsBytesToAWholeFrameAndTakesEitherAnswer) {
  TempFolder folder;
  DeviceProcess device(Args(folder, {"--count", "2", "--fault", "extra"}));
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  // The same fault is answered once with 1 and once with 0; as the device expects any answer,
  // neither may count as unexpected.
  for (std::uint8_t answer : {1, 0}) {
    // The 102 bytes of the frame and 4 more.
    const auto bytes = peer.Read(106);
    ASSERT_EQ(bytes.size(), 106u);
    // Nothing may follow the 106 bytes while the device waits for its answer.
    EXPECT_TRUE(peer.Read(1, milliseconds(100)).empty());
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[1], 10);
    peer.Ack(answer);
  }
  ASSERT_EQ(device.Wait(kExit), 0);
  EXPECT_NE(device.out().find("frame 1 10x10 sent 106 bytes fault extra expect any ack 255 1 rtt "),
            std::string::npos) << device.out();
  EXPECT_NE(device.out().find("frame 2 10x10 sent 106 bytes fault extra expect any ack 255 0 rtt "),
            std::string::npos);
  EXPECT_NE(device.out().find("unexpected 0"), std::string::npos);
}

TEST(DeviceFaults, HangupClosesTheLineMidFrameAndMakesANewOneAtTheSameLink) {
  TempFolder folder;
  DeviceProcess device(Args(folder, {"--count", "3", "--fault", "hangup", "--fault-every", "2"}));
  Peer first;
  ASSERT_TRUE(first.Open(folder.Link(40)));
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(first.ReadFrame(&width, &height, &pixels));
  // The link's target is kept to show later that the same link leads to a different terminal.
  const auto old_target = std::filesystem::read_symlink(folder.Link(40));
  first.Ack(1);
  // Frame 2: half of it, then the line goes away under the reader.
  EXPECT_LE(first.Read(102).size(), 51u);
  EXPECT_TRUE(first.hung_up());
  // The test takes this output line as the sign that the new terminal is linked, so the link is
  // read and opened again only after it.
  ASSERT_TRUE(device.WaitForLine("^port hung up$", milliseconds(5000)));
  EXPECT_NE(std::filesystem::read_symlink(folder.Link(40)), old_target);
  first.Close();

  Peer second;
  ASSERT_TRUE(second.Open(folder.Link(40)));
  ASSERT_TRUE(second.ReadFrame(&width, &height, &pixels));
  second.Ack(1);
  ASSERT_EQ(device.Wait(kExit), 0);
  // No answer can come over a closed line, so the device expects none and prints no round trip.
  EXPECT_NE(device.out().find("frame 2 10x10 sent 51 bytes fault hangup expect none ack none rtt - ms"),
            std::string::npos) << device.out();
  EXPECT_NE(device.out().find("frame 3 10x10 sent 102 bytes fault none expect 1 ack 255 1"), std::string::npos);
  // Frame 2 is in the frame count but in neither ack count, and it is not missing either: 3
  // frames, 2 answers.
  EXPECT_NE(device.out().find("summary frames 3 ack1 2 ack0 0 missing 0 malformed 0 unexpected 0"),
            std::string::npos);
}

TEST(DeviceFaults, SeveralKindsTakeTurns) {
  TempFolder folder;
  // Kinds from a comma list and from a repeated --fault join one list, used in the order given;
  // the fourth frame starts it again.
  DeviceProcess device(
      Args(folder, {"--count", "4", "--fault", "stray,extra", "--fault", "truncate"}));
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  // What reaches the program: one byte; a whole frame and 4 more; half a frame; and
  // the first kind again.
  const std::size_t expected_sizes[] = {1, 106, 51, 1};
  for (const std::size_t size : expected_sizes) {
    // The device is silent past the receiver's timeouts between frames; within one
    // the bytes follow each other at once.
    const std::size_t first = peer.Read(1, milliseconds(3000)).size();
    // The first byte may take up to 3 seconds because of the silence before it. The rest gets 300
    // ms, and 200 is more than the longest remainder, 105, so surplus bytes would be counted too.
    EXPECT_EQ(first + peer.Read(200, milliseconds(300)).size(), size);
    // Only the frame with extra bytes is answered with 1, which it allows; the stray and the
    // truncated ones expect 0.
    peer.Ack(size == 106 ? 1 : 0);
  }
  ASSERT_EQ(device.Wait(kExit), 0);
  const char* kinds[] = {"stray", "extra", "truncate", "stray"};
  for (int frame = 1; frame <= 4; ++frame) {
    EXPECT_NE(device.out().find("frame " + std::to_string(frame) + " 10x10 sent " +
                                std::to_string(expected_sizes[frame - 1]) + " bytes fault " +
                                kinds[frame - 1] + " "),
              std::string::npos)
        << device.out();
  }
  EXPECT_NE(device.out().find("unexpected 0 late 0 "), std::string::npos) << device.out();
}

TEST(DeviceFaults, AnAnswerAfterTheWaitIsMissingAndItsBytesCountAsLate) {
  TempFolder folder;
  // The wait for an answer ends after 200 ms and the next frame is held back by 600 ms, so an
  // answer sent at about 400 ms falls between the two.
  DeviceProcess device({"--link", folder.Program(), "--size", "10x10", "--count", "2",
                        "--ack-timeout", "200", "--interval", "600"});
  Peer peer;
  ASSERT_TRUE(peer.Open(folder.Link(40)));
  ASSERT_EQ(peer.Read(102).size(), 102u);
  std::this_thread::sleep_for(milliseconds(400));  // past the device's 200 ms
  peer.Ack(1);
  ASSERT_EQ(peer.Read(102).size(), 102u);
  peer.Ack(1);
  ASSERT_EQ(device.Wait(kExit), 0);
  EXPECT_NE(device.out().find("frame 1 10x10 sent 102 bytes fault none expect 1 ack missing"),
            std::string::npos)
      << device.out();
  EXPECT_NE(device.out().find("frame 2 10x10 sent 102 bytes fault none expect 1 ack 255 1"),
            std::string::npos)
      << device.out();
  // The missing answer is the one unexpected result. Its two bytes, 255 and 1, are counted as late
  // and are not taken for the answer to frame 2.
  EXPECT_NE(device.out().find("summary frames 2 ack1 1 ack0 0 missing 1 malformed 0 "
                              "unexpected 1 late 2 "),
            std::string::npos)
      << device.out();
}

TEST(DeviceFaults, RateWithASeedSpoilsTheSameFramesEachRun) {
  // Runs one device with the given seed and returns a letter per frame, S for a stray byte and a
  // full stop for a whole frame. If the link cannot be opened the string is empty, which the
  // checks below turn into a failure.
  auto faulty_frames = [](const char* seed) {
    TempFolder folder;
    DeviceProcess device({"--link", folder.Program(), "--interval", "0", "--size", "2x2", "--count",
                          "12", "--fault", "stray", "--fault-rate", "0.3", "--seed", seed,
                          "--ack-timeout", "200"});
    Peer peer;
    std::string pattern;
    if (!peer.Open(folder.Link(40))) return pattern;
    for (int i = 0; i < 12; ++i) {
      // A stray byte is followed by silence; a whole frame by its 5 other bytes.
      const auto first_byte = peer.Read(1);
      // The 150 ms spent here on a stray byte stay under the device's 200 ms wait, so the answer
      // can still arrive in time.
      const auto rest = peer.Read(5, milliseconds(150));
      if (first_byte.size() != 1) break;
      pattern += rest.empty() ? 'S' : '.';
      peer.Ack(rest.size() == 5 ? 1 : 0);
    }
    device.Wait(kExit);
    return pattern;
  };
  const std::string first = faulty_frames("3");
  // Both kinds have to occur, or two equal patterns would say nothing about how the seed picks
  // frames.
  EXPECT_NE(first.find('S'), std::string::npos) << first;
  EXPECT_NE(first.find('.'), std::string::npos) << first;
  // A new process and folder with the same seed must spoil the same frames.
  EXPECT_EQ(faulty_frames("3"), first);
}

}  // namespace
}  // namespace gris::device_test
