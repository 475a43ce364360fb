#include "app/link_readout.h"

#include <gtest/gtest.h>

namespace gris {
namespace {

ReceptionResult Whole(uint16_t pixels) {
  ReceptionResult result;
  result.received = true;
  result.header_received = true;
  result.BytesReceived = pixels;
  return result;
}

TEST(LinkReadoutTest, RatesOfThePeriodAndTheShareOfTheLine) {
  LinkReadout readout(115200, '.', 1000);
  EXPECT_EQ(readout.MsUntilDue(1000), 1000);
  EXPECT_EQ(readout.MsUntilDue(1600), 400);
  // Two 64 x 64 frames and a frame that failed after 98 pixel bytes, over 1 s:
  // 2 x 4098 + 2 + 98 = 8296 bytes, 82960 bits of 115200: 72 %.
  readout.Count(Whole(4096));
  readout.Count(Whole(4096));
  ReceptionResult broken;
  broken.header_received = true;
  broken.BytesReceived = 98;
  readout.Count(broken);
  EXPECT_EQ(readout.MsUntilDue(2000), 0);
  EXPECT_EQ(readout.TakeLine(2000), "flux : 3.0 images/s 8.3 ko/s 72 % ligne, echecs 1");
  // A new period: nothing came, the failures so far stay.
  EXPECT_EQ(readout.MsUntilDue(2000), 1000);
  EXPECT_EQ(readout.TakeLine(3000), "flux : 0.0 images/s 0.0 ko/s 0 % ligne, echecs 1");
}

TEST(LinkReadoutTest, ALatePeriodIsDividedByItsOwnLengthWithTheUsersSeparator) {
  LinkReadout readout(9600, ',', 0);
  // A stray byte that never made a header counts as a failure and no byte; one
  // frame of 198 pixels (200 bytes) over 2.5 s: 80 bytes/s, 800 of 9600 bits: 8 %.
  readout.Count(ReceptionResult{});
  readout.Count(Whole(198));
  EXPECT_EQ(readout.TakeLine(2500), "flux : 0,8 images/s 0,1 ko/s 8 % ligne, echecs 1");
}

TEST(LinkReadoutTest, AFrameInFlightCountsItsBytesAsTheyComeAndOnceOnly) {
  LinkReadout readout(115200, '.', 0);
  readout.CountInFlight(512, 2048);
  readout.CountInFlight(1024, 2048);
  // The header and 1024 pixel bytes in the first second: 10260 of 115200 bits.
  EXPECT_EQ(readout.TakeLine(1000),
            "flux : 0.0 images/s 1.0 ko/s 9 % ligne, echecs 0, en cours : 1024 / 2048");
  readout.CountInFlight(1536, 2048);
  readout.Count(Whole(2048));
  // The other 1024 bytes of the frame, in the second it ended in.
  EXPECT_EQ(readout.TakeLine(2000), "flux : 1.0 images/s 1.0 ko/s 9 % ligne, echecs 0");

  // A frame that fails in flight: its 512 + 2 bytes, then 190 more at its end.
  readout.CountInFlight(512, 4096);
  ReceptionResult broken;
  broken.header_received = true;
  broken.BytesReceived = 700;
  readout.Count(broken);
  EXPECT_EQ(readout.TakeLine(3000), "flux : 1.0 images/s 0.7 ko/s 6 % ligne, echecs 1");
}

TEST(LinkReadoutTest, TheLineOfThePeriodSoFarLeavesThePeriodGoingOn) {
  LinkReadout readout(9600, '.', 0);
  EXPECT_EQ(readout.Line(0), "flux : 0.0 images/s 0.0 ko/s 0 % ligne, echecs 0");
  EXPECT_EQ(readout.MsUntilDue(400), 600);
}

}  // namespace
}  // namespace gris
