/*
 * Feeds batches of messages to a PublishQueue and checks which payloads come out, in what order,
 * and how the batches are counted. Messages enter through Add, are handed over by TakeWaiting up
 * to the room given, and leave when their serial is passed to Acknowledged or Discard. A test
 * keeps what TakeWaiting returned, because the serials in it are the link back to the queue.
 */
#include "publish/publish_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gris {
namespace {

// A reception's batch as the run makes it: the row, then the retained latest.
std::vector<MqttMessage> Reception(int index) {
  return {{"s/reception", "r" + std::to_string(index), 1, false},
          {"s/latest", "l" + std::to_string(index), 1, true}};
}

std::vector<std::string> Payloads(const std::vector<PublishQueue::Outgoing>& taken) {
  std::vector<std::string> payloads;
  for (const auto& out : taken) payloads.push_back(out.message->payload);
  return payloads;
}

TEST(PublishQueue, HandsMessagesOverInOrderWithinTheRoomGiven) {
  PublishQueue queue(10);
  queue.Add(Reception(1));
  queue.Add({{"s/reception", "r2", 1, false}});
  // Room for two takes exactly the first batch. The next call has room for five but gets only r2,
  // because messages in flight are not handed over again.
  EXPECT_EQ(Payloads(queue.TakeWaiting(2)), (std::vector<std::string>{"r1", "l1"}));
  EXPECT_EQ(queue.InFlight(), 2u);
  EXPECT_EQ(Payloads(queue.TakeWaiting(5)), (std::vector<std::string>{"r2"}));
  EXPECT_TRUE(queue.TakeWaiting(5).empty());
}

TEST(PublishQueue, ABatchIsPublishedWhenItsLastMessageIsAcknowledged) {
  PublishQueue queue(10);
  queue.Add(Reception(1));
  const auto taken = queue.TakeWaiting(10);
  queue.Acknowledged(taken[0].serial);
  EXPECT_EQ(queue.Published(), 0u);
  queue.Acknowledged(taken[0].serial);  // twice: counted once
  queue.Acknowledged(taken[1].serial);
  EXPECT_EQ(queue.Published(), 1u);
  EXPECT_EQ(queue.Batches(), 0u);
  EXPECT_EQ(queue.InFlight(), 0u);
}

TEST(PublishQueue, OnlyTheNewestWaitingRetainedMessageOfATopicIsSent) {
  PublishQueue queue(10);
  for (int i = 1; i <= 3; ++i) queue.Add(Reception(i));
  // The l messages share one retained topic, so l2 replaces l1 and l3 replaces l2 while they wait.
  // The r messages are not retained and all remain.
  EXPECT_EQ(Payloads(queue.TakeWaiting(10)), (std::vector<std::string>{"r1", "r2", "r3", "l3"}));
}

TEST(PublishQueue, ARetainedMessageAlreadyInFlightIsNotSuperseded) {
  PublishQueue queue(10);
  queue.Add(Reception(1));
  const auto first = queue.TakeWaiting(10);
  queue.Add(Reception(2));
  EXPECT_EQ(Payloads(queue.TakeWaiting(10)), (std::vector<std::string>{"r2", "l2"}));
  // Acknowledging r1 and l1 completes the first batch alone; r2 and l2 are still in flight, so one
  // batch is published.
  for (const auto& out : first) queue.Acknowledged(out.serial);
  EXPECT_EQ(queue.Published(), 1u);
}

TEST(PublishQueue, BatchesWhoseMessagesWereSupersededCountAsPublishedWithTheirLast) {
  PublishQueue queue(10);
  queue.Add({{"s/port", "a", 1, true}});
  queue.Add({{"s/port", "b", 1, true}});  // the first batch has nothing left to send
  EXPECT_EQ(queue.Published(), 1u);
  const auto taken = queue.TakeWaiting(10);
  ASSERT_EQ(Payloads(taken), (std::vector<std::string>{"b"}));
  queue.Acknowledged(taken[0].serial);
  EXPECT_EQ(queue.Published(), 2u);
}

TEST(PublishQueue, BeyondTheLimitTheOldestAreDroppedAndCounted) {
  PublishQueue queue(3);
  for (int i = 1; i <= 7; ++i) queue.Add({{"s/reception", "r" + std::to_string(i), 1, false}});
  // Seven batches against a limit of three: 7 - 3 = 4 are dropped, r1 to r4.
  EXPECT_EQ(queue.Dropped(), 4u);
  EXPECT_EQ(Payloads(queue.TakeWaiting(10)), (std::vector<std::string>{"r5", "r6", "r7"}));
}

TEST(PublishQueue, ABatchInFlightIsNeverDroppedButTheNextOldestIs) {
  PublishQueue queue(2);
  queue.Add({{"s/reception", "r1", 1, false}});
  const auto first = queue.TakeWaiting(1);
  queue.Add({{"s/reception", "r2", 1, false}});
  // With r1 in flight and r2 waiting, the limit of two is reached. Adding r3 pushes out r2, the
  // oldest that was not handed over.
  queue.Add({{"s/reception", "r3", 1, false}});
  EXPECT_EQ(queue.Dropped(), 1u);
  EXPECT_EQ(Payloads(queue.TakeWaiting(10)), (std::vector<std::string>{"r3"}));
  queue.Acknowledged(first[0].serial);
  EXPECT_EQ(queue.Published(), 1u);
}

TEST(PublishQueue, WhatWasInFlightAtABreakIsSentAgainFirst) {
  PublishQueue queue(10);
  queue.Add(Reception(1));
  const auto taken = queue.TakeWaiting(2);  // r1 l1
  queue.Add(Reception(2));                  // l1, in flight, stays
  ASSERT_EQ(Payloads(queue.TakeWaiting(1)), (std::vector<std::string>{"r2"}));
  queue.Acknowledged(taken[0].serial);
  queue.ReturnInFlight();
  EXPECT_EQ(queue.InFlight(), 0u);
  // Only r1 was acknowledged. l1 and r2 return ahead of l2, which was still waiting, and l1 is
  // sent although l2 is newer on its topic.
  EXPECT_EQ(Payloads(queue.TakeWaiting(10)), (std::vector<std::string>{"l1", "r2", "l2"}));
}

TEST(PublishQueue, AtTheEndBatchesNotWhollySentAreDropped) {
  PublishQueue queue(10);
  queue.Add(Reception(1));
  queue.Add(Reception(2));
  queue.Add({{"s/reception", "r3", 1, false}});
  const auto taken = queue.TakeWaiting(3);  // r1 r2 l2: all of batches 1 and 2 (l2 beat l1)
  queue.DropUnsent();
  EXPECT_EQ(queue.Dropped(), 1u);  // batch 3, never handed over
  // Batches already handed over can still complete after DropUnsent.
  for (const auto& out : taken) queue.Acknowledged(out.serial);
  EXPECT_EQ(queue.Published(), 2u);
}

TEST(PublishQueue, AMessageTheLibraryRefusesMakesItsBatchDropped) {
  PublishQueue queue(10);
  queue.Add(Reception(1));
  const auto taken = queue.TakeWaiting(10);
  queue.Discard(taken[0].serial);
  // The acknowledgement of l1 cannot make up for the discarded r1: the batch counts once, as
  // dropped.
  queue.Acknowledged(taken[1].serial);
  EXPECT_EQ(queue.Published(), 0u);
  EXPECT_EQ(queue.Dropped(), 1u);
}

}  // namespace
}  // namespace gris
