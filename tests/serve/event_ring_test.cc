/*
 * Checks how recent events are held for clients that read at their own pace. Each client owns a
 * cursor, which a take moves forward, and the ring keeps a fixed number of events, so a slow
 * client can lose its place. The first tests drive EventRing alone; the later ones go through
 * LiveState, where Subscribe sets the cursor and a client left behind is caught up with a fresh
 * status. The same cursor must be passed to each take.
 */
#include "serve/event_ring.h"

#include <gtest/gtest.h>

#include <string>

#include "serve/live_state.h"

namespace gris {
namespace {

EventRing::Text Event(const std::string& text) { return std::make_shared<const std::string>(text); }

TEST(EventRing, AClientGetsEveryEventInOrderFromWhereItJoined) {
  EventRing ring(4);
  ring.Add(Event("a"));
  // Joining at the end means "a", added before, is not delivered.
  uint64_t cursor = ring.End();
  std::string out;
  EXPECT_EQ(ring.TakeFrom(&cursor, 100, &out), EventRing::Take::kNothing);
  ring.Add(Event("b"));
  ring.Add(Event("c"));
  EXPECT_EQ(ring.TakeFrom(&cursor, 100, &out), EventRing::Take::kEvents);
  EXPECT_EQ(out, "bc");
  ring.Add(Event("d"));
  EXPECT_EQ(ring.TakeFrom(&cursor, 100, &out), EventRing::Take::kEvents);
  // TakeFrom appends to the text and does not clear it, so "bc" from the take before is still
  // there.
  EXPECT_EQ(out, "bcd");
  EXPECT_EQ(ring.TakeFrom(&cursor, 100, &out), EventRing::Take::kNothing);
}

TEST(EventRing, ABatchStopsBeforeTheEventThatWouldPassTheBoundButTakesOneAtLeast) {
  EventRing ring(8);
  uint64_t cursor = ring.End();
  ring.Add(Event("12345"));
  ring.Add(Event("678"));
  ring.Add(Event("9"));
  std::string out;
  EXPECT_EQ(ring.TakeFrom(&cursor, 3, &out), EventRing::Take::kEvents);
  EXPECT_EQ(out, "12345") << "an event larger than the bound still goes, whole";
  out.clear();
  // 678 and 9 make exactly 4 bytes: a batch may reach the bound, just not pass it.
  EXPECT_EQ(ring.TakeFrom(&cursor, 4, &out), EventRing::Take::kEvents);
  EXPECT_EQ(out, "6789");
}

TEST(EventRing, AClientThatFellACapacityBehindIsToldSoAndNothingElse) {
  EventRing ring(3);
  uint64_t slow = ring.End();
  uint64_t exact = ring.End();
  for (const char* text : {"a", "b", "c"}) ring.Add(Event(text));
  std::string out;
  EXPECT_EQ(ring.TakeFrom(&exact, 100, &out), EventRing::Take::kEvents)
      << "exactly a capacity behind: nothing lost yet";
  EXPECT_EQ(out, "abc");
  // The fourth event pushes out "a", the one the slow cursor still points at. The exact cursor has
  // already moved past it.
  ring.Add(Event("d"));
  out.clear();
  EXPECT_EQ(ring.TakeFrom(&slow, 100, &out), EventRing::Take::kLeftBehind);
  EXPECT_EQ(out, "");
  EXPECT_EQ(slow, 0u) << "the cursor is left for the owner to move";
}

RunStatus Status() {
  RunStatus status;
  status.port = "COM40";
  status.baud = 115200;
  status.started = "2026-12-15T08:41:02.123Z";
  status.version = "1.0.0";
  return status;
}

LiveState::Text Row(int index) {
  return std::make_shared<const std::string>("{\"index\":" + std::to_string(index) + "}");
}

// The counts come from the three receptions published below, two whole and one failed. Status()
// sets neither device nor port_text, hence the nulls.
constexpr const char* kStatusAfterThree =
    "event: status\ndata: {\"port\":\"COM40\",\"device\":null,\"baud\":115200,\"receptions\":3,"
    "\"whole\":2,\"failed\":1,\"connected\":true,\"port_text\":null,"
    "\"started\":\"2026-12-15T08:41:02.123Z\","
    "\"version\":\"1.0.0\",\"decimal_separator\":\".\","
    "\"measure\":{\"threshold\":127,\"roi\":null,\"pixel_size\":null}}\n\n";

TEST(LiveStateEvents, AClientLeftBehindGetsTheStatusThenTheLatestReceptionAndGoesOn) {
  // Room for 2 events, and three are published before the client reads, so its next event is
  // already gone.
  LiveState live(Status(), 2);
  uint64_t cursor = 0;
  const std::string first = live.Subscribe(&cursor);
  EXPECT_NE(first.find("\"receptions\":0"), std::string::npos) << first;
  live.PublishReception(1, true, Row(1), nullptr);
  live.PublishReception(2, false, Row(2), nullptr);
  live.PublishReception(3, true, Row(3), nullptr);
  // Only reception 3 follows the status. Receptions 1 and 2 are not sent again; they show in the
  // counts alone.
  EXPECT_EQ(live.TakeEvents(&cursor, 1 << 16),
            std::string(kStatusAfterThree) + "event: reception\nid: 3\ndata: {\"index\":3}\n\n");
  EXPECT_EQ(live.TakeEvents(&cursor, 1 << 16), "") << "nothing more until the next event";
  // The catch-up moved the cursor to the end, so this arrives as a plain event with no second
  // status before it.
  live.PublishPort(true, "port serie perdu : COM40");
  EXPECT_EQ(live.TakeEvents(&cursor, 1 << 16),
            "event: port\ndata: {\"state\":\"lost\",\"name\":\"COM40\","
            "\"text\":\"port serie perdu : COM40\"}\n\n");
}

TEST(LiveStateEvents, AReadingClientGetsEveryEventOnce) {
  LiveState live(Status(), 4);
  uint64_t cursor = 0;
  live.Subscribe(&cursor);
  std::string got;
  for (int i = 1; i <= 10; ++i) {
    live.PublishReception(static_cast<uint64_t>(i), true, Row(i), nullptr);
    // At most three events wait between takes, fewer than the 4 held, so this client is not left
    // behind. Takes happen after 3, 6 and 9; the one after the loop collects reception 10.
    if (i % 3 == 0) got += live.TakeEvents(&cursor, 1 << 16);
  }
  got += live.TakeEvents(&cursor, 1 << 16);
  std::string expected;
  for (int i = 1; i <= 10; ++i) {
    expected += "event: reception\nid: " + std::to_string(i) + "\ndata: {\"index\":" +
                std::to_string(i) + "}\n\n";
  }
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace gris
