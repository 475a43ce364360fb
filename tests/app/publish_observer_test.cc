#include "app/publish_observer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/graphics_surface.h"
#include "picture/moments.h"
#include "support/fake_mqtt_client.h"
#include "support/fake_window.h"

namespace gris {
namespace {

using Kind = MqttEvent::Kind;

class PublishObserverTest : public ::testing::Test {
 protected:
  PublishObserverTest() { EXPECT_TRUE(display.OpenDisplay("aide", 3)); }

  std::unique_ptr<PublishObserver> Make(bool pictures) {
    PublishObserver::Parts parts{std::make_unique<FakeMqttClient>(state),
                                 StationMessages("gris", "st1"),
                                 BrokerReport("mqtt://broker:1883", "gris/st1/"), "COM3",
                                 pictures};
    auto observer = std::make_unique<PublishObserver>(
        std::move(parts), display, 9600, '.', 10000,
        [this](uint64_t published, uint64_t dropped) {
          counts.emplace_back(published, dropped);
        });
    measurer.AddSink(observer.get());
    return observer;
  }

  // A 2 x 1 frame, 10 and 200, received whole: the shape is the second pixel alone.
  void ReceiveWhole(PublishObserver& observer) {
    picture.Resize(2, 1);
    picture.Pixels[0] = 10;
    picture.Pixels[1] = 200;
    ComputeMoments(picture, kAnalysisThreshold);
    const ReceptionResult result{true, 2, true, 2, 1, 127};
    measurer.AfterReception(result);
    measurer.Drain();
    observer.AfterReception(result);
  }

  void ReceiveFailed(PublishObserver& observer) {
    const ReceptionResult result{false, 1, true, 2, 1};
    measurer.AfterReception(result);
    measurer.Drain();
    observer.AfterReception(result);
  }

  std::shared_ptr<FakeMqttState> state = std::make_shared<FakeMqttState>();
  std::vector<std::pair<uint64_t, uint64_t>> counts;
  Settings settings;
  Picture picture;
  ReceptionMeasurer measurer{picture};
  GraphicsSurface surface{std::make_unique<FakeWindow>(400, 300)};
  Display display{surface, picture, settings, '.'};
};

TEST_F(PublishObserverTest, EachReceptionIsOneBatchOfItsRowWithTheStation) {
  std::unique_ptr<PublishObserver> observer = Make(false);
  ReceiveWhole(*observer);
  ReceiveFailed(*observer);
  ASSERT_EQ(state->batches.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<MqttMessage>& batch = state->batches[i];
    ASSERT_EQ(batch.size(), 2u) << "no picture unless asked for";
    EXPECT_EQ(batch[0].topic, "gris/st1/reception");
    EXPECT_EQ(batch[1].topic, "gris/st1/latest");
    EXPECT_EQ(batch[0].payload, batch[1].payload);
    EXPECT_EQ(batch[0].payload.rfind(R"({"index":)" + std::to_string(i + 1) + R"(,"time":")", 0),
              0u)
        << batch[0].payload;
    EXPECT_TRUE(batch[0].payload.ends_with(R"(,"station":"st1"})")) << batch[0].payload;
    EXPECT_EQ(batch[0].payload.find("texts"), std::string::npos)
        << "the measures only, not the window's texts";
  }
  // By hand: the shape is pixel (1, 0) alone.
  EXPECT_NE(state->batches[0][0].payload.find(
                R"("width":2,"height":1,"bytes":2,"whole":true,"gx":1,"gy":0,"surf":1,"i1":0,)"
                R"("i2":0,)"),
            std::string::npos)
      << state->batches[0][0].payload;
  EXPECT_NE(state->batches[1][0].payload.find(
                R"("width":2,"height":1,"bytes":1,"whole":false,"gx":null,"gy":null,)"),
            std::string::npos)
      << state->batches[1][0].payload;
}

TEST_F(PublishObserverTest, WithPicturesAWholeFrameAddsItsPgm) {
  std::unique_ptr<PublishObserver> observer = Make(true);
  ReceiveWhole(*observer);
  ReceiveFailed(*observer);
  ASSERT_EQ(state->batches.size(), 2u);
  ASSERT_EQ(state->batches[0].size(), 3u);
  EXPECT_EQ(state->batches[0][2].topic, "gris/st1/picture");
  EXPECT_TRUE(state->batches[0][2].retain);
  EXPECT_EQ(state->batches[0][2].payload, std::string("P5\n2 1\n255\n\x0a\xc8", 13));
  EXPECT_EQ(state->batches[1].size(), 2u) << "a failed frame leaves the last picture";
}

TEST_F(PublishObserverTest, ThePortsChangesAreItsRetainedState) {
  std::unique_ptr<PublishObserver> observer = Make(false);
  PortChange lost;
  lost.lost = true;
  lost.lost_text = "port serie perdu : COM3";
  observer->AfterPortChange(lost);
  PortChange found;
  found.found = true;
  found.found_text = "port serie retrouve : COM3";
  observer->AfterPortChange(found);
  ASSERT_EQ(state->states.size(), 2u);
  EXPECT_EQ(state->states[0].topic, "gris/st1/port");
  EXPECT_EQ(state->states[0].payload,
            R"({"name":"COM3","connected":false,"text":"port serie perdu : COM3"})");
  EXPECT_EQ(state->states[1].payload, R"({"name":"COM3","connected":true,"text":null})");
}

TEST_F(PublishObserverTest, TheBrokersNewsGoesOnLine5) {
  std::unique_ptr<PublishObserver> observer = Make(false);
  state->events.push_back({{Kind::kConnected, true, "", 0}});
  state->events.push_back({{Kind::kLost, false, "connection lost", 1000}});
  EXPECT_TRUE(observer->KeepRunning(10100));
  EXPECT_EQ(display.StatusLineText(Display::kMessageLine),
            "courtier MQTT connecte : mqtt://broker:1883, sujets gris/st1/");
  EXPECT_TRUE(observer->KeepRunning(10200));
  EXPECT_EQ(display.StatusLineText(Display::kMessageLine),
            "courtier MQTT perdu : mqtt://broker:1883 (connection lost), nouvel essai dans 1 s");
  EXPECT_EQ(observer->Failure(), "");
}

TEST_F(PublishObserverTest, ARefusalOfTheFirstTryEndsTheRun) {
  std::unique_ptr<PublishObserver> observer = Make(false);
  state->events.push_back({{Kind::kNoAnswer, true, "", 1000}});
  EXPECT_TRUE(observer->KeepRunning(10100)) << "no answer: tried again";
  state->events.push_back({{Kind::kRefusedCredentials, false, "", 1000}});
  EXPECT_TRUE(observer->KeepRunning(10200)) << "not the first try";
  std::unique_ptr<PublishObserver> second = Make(false);
  state->events.push_back({{Kind::kRefusedCredentials, true, "", 1000}});
  EXPECT_FALSE(second->KeepRunning(10100));
  EXPECT_EQ(second->Failure(), "the broker at mqtt://broker:1883 refused the user name or password");
}

TEST_F(PublishObserverTest, TheReadoutGoesOnceASecondWithTheCounts) {
  std::unique_ptr<PublishObserver> observer = Make(false);
  state->published = 5;
  state->dropped = 1;
  EXPECT_TRUE(observer->KeepRunning(10999));
  EXPECT_TRUE(state->sent_if_connected.empty());
  EXPECT_EQ(observer->MsUntilDue(10999), 1);
  EXPECT_TRUE(observer->KeepRunning(11000));
  ASSERT_EQ(state->sent_if_connected.size(), 1u);
  const MqttMessage& stats = state->sent_if_connected[0];
  EXPECT_EQ(stats.topic, "gris/st1/stats");
  EXPECT_EQ(stats.qos, 0);
  EXPECT_FALSE(stats.retain);
  EXPECT_EQ(stats.payload,
            R"({"images_per_s":0.0,"kb_per_s":0.0,"line_percent":0,"failed":0,)"
            R"("line":"flux : 0.0 images/s 0.0 ko/s 0 % ligne, echecs 0",)"
            R"("published":5,"publish_dropped":1})");
}

TEST_F(PublishObserverTest, TheCountsArePassedOnWhenTheyChangeAndAfterTheEnd) {
  std::unique_ptr<PublishObserver> observer = Make(false);
  ReceiveWhole(*observer);
  ReceiveWhole(*observer);
  ReceiveWhole(*observer);
  EXPECT_TRUE(observer->KeepRunning(10100));
  EXPECT_TRUE(counts.empty()) << "nothing published yet";
  state->published = 1;
  EXPECT_TRUE(observer->KeepRunning(10200));
  EXPECT_TRUE(observer->KeepRunning(10300));
  state->dropped = 1;
  state->finish_publishes_queued = true;
  observer->RunEnded();
  ASSERT_TRUE(state->finished_with.has_value());
  EXPECT_EQ(state->finished_with->topic, "gris/st1/status");
  EXPECT_EQ(state->finished_with->payload, "offline");
  EXPECT_EQ(state->finish_timeout_ms, 3000);
  EXPECT_EQ(counts, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 0}, {2, 1}}));
}

}  // namespace
}  // namespace gris
