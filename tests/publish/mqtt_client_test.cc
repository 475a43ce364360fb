// The MQTT client against Debian's mosquitto, started by each test, and a subscriber
// of the test's own (paho-mqtt).

#include "publish/mqtt_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/posix_unique_fd.h"
#include "publish/broker.h"

namespace gris {
namespace {

using publish_test::Broker;
using publish_test::BrokerSettings;
using publish_test::Certificates;
using publish_test::ChildProcess;
using publish_test::Clock;
using Kind = MqttEvent::Kind;
using std::chrono::milliseconds;

struct Message {
  bool retain;
  std::string topic;
  std::string payload;
};

// The next message a subscriber prints, or nullopt after `timeout`.
std::optional<Message> NextMessage(ChildProcess& subscriber, milliseconds timeout = milliseconds(5000)) {
  for (;;) {
    const auto line = subscriber.NextLine(timeout);
    if (!line) return std::nullopt;
    if (line->rfind("M ", 0) != 0) continue;  // `ready` again after a reconnection
    // For "M 1 t/latest 7" the flag is at 2, the topic starts at 4 and the next space is at 12,
    // which gives "t/latest" and the payload "7". With no second space topic_end is npos; substr
    // then takes the rest of the line as the topic and the payload is empty.
    const auto topic_end = line->find(' ', 4);
    return Message{(*line)[2] == '1', line->substr(4, topic_end - 4),
                   topic_end == std::string::npos ? "" : line->substr(topic_end + 1)};
  }
}

// Every message until none comes for `quiet`.
std::vector<Message> MessagesUntilQuiet(ChildProcess& subscriber, milliseconds quiet = milliseconds(700)) {
  std::vector<Message> messages;
  while (auto message = NextMessage(subscriber, quiet)) messages.push_back(*message);
  return messages;
}

// The retry checks below are written against these delays: 100 ms announced after the first
// failure, 200 ms after the second. The payload "gone" belongs to the will alone, so a subscriber
// that sees it knows the broker sent the will.
MqttClientOptions Options(int port) {
  MqttClientOptions options;
  options.endpoint.host = "127.0.0.1";
  options.endpoint.port = port;
  options.client_id = "gris-test";
  options.will = {"t/status", "gone", 1, true};
  options.answer_timeout_ms = 500;
  options.first_retry_ms = 100;
  options.last_retry_ms = 400;
  return options;
}

// ASSERT_TRUE needs a function returning void, so a failed start is recorded here with its error
// text and the null client goes back to the caller.
std::unique_ptr<MqttClient> StartClient(const MqttClientOptions& options) {
  std::string error;
  auto client = MqttClient::Start(options, &error);
  EXPECT_TRUE(client) << error;
  return client;
}

// One batch of two messages that carry the same index, one retained and one not. The index as
// payload lets Indexes recover the order and spot gaps. Published and Dropped are compared with
// numbers of batches, not of messages.
std::vector<MqttMessage> Reception(int index) {
  return {{"t/reception", std::to_string(index), 1, false}, {"t/latest", std::to_string(index), 1, true}};
}

// Waits until `events` holds one of these kinds (taking events from the client).
bool WaitForEvent(MqttClient& client, std::vector<MqttEvent>& events, Kind kind,
                  milliseconds timeout = milliseconds(5000)) {
  // The whole of `events` is searched, including what earlier calls collected, so a kind already
  // in it returns true at once. It therefore suits waiting for a kind's first occurrence, not for
  // a second one. Events taken from the client stay in `events` for later checks of their order.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (MqttEvent& event : client.TakeEvents()) events.push_back(event);
    for (const MqttEvent& event : events) {
      if (event.kind == kind) return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

bool WaitForPublished(const MqttClient& client, uint64_t count, milliseconds timeout = milliseconds(10000)) {
  const auto deadline = Clock::now() + timeout;
  while (client.Published() < count) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// std::stoi throws on a payload that is not a number, so this is for the topics Reception fills,
// not for the states. Messages on other topics are skipped before their payload is read.
std::vector<int> Indexes(const std::vector<Message>& messages, const std::string& topic) {
  std::vector<int> indexes;
  for (const Message& message : messages) {
    if (message.topic == topic) indexes.push_back(std::stoi(message.payload));
  }
  return indexes;
}

// The indexes as first seen, and how many came again.
std::pair<std::vector<int>, int> FirstSeen(const std::vector<int>& indexes) {
  // For 0, 1, 2, 1, 2, 3 the result is {0, 1, 2, 3} and 2: insert reports false for an index
  // already in `seen`. The order of first arrival is kept, so a late or missing index still shows
  // when compared with Range.
  std::vector<int> first;
  std::set<int> seen;
  int again = 0;
  for (int index : indexes) {
    if (seen.insert(index).second) {
      first.push_back(index);
    } else {
      ++again;
    }
  }
  return {first, again};
}

// `to` is left out: Range(7, 12) is 7, 8, 9, 10, 11. It is empty when `from` is not below `to`.
std::vector<int> Range(int from, int to) {
  std::vector<int> range;
  for (int i = from; i < to; ++i) range.push_back(i);
  return range;
}

std::vector<Kind> Kinds(const std::vector<MqttEvent>& events) {
  std::vector<Kind> kinds;
  for (const MqttEvent& event : events) kinds.push_back(event.kind);
  return kinds;
}

// A broker, a subscriber to `filter` and a client connected to the broker.
struct Connected {
  // Members are destroyed in reverse order, so the client goes before the subscriber, and both
  // before the broker they are connected to.
  Broker broker;
  std::unique_ptr<ChildProcess> subscriber;
  std::unique_ptr<MqttClient> client;
  std::vector<MqttEvent> events;

  // A constructor cannot use ASSERT_TRUE, so a step that fails leaves `client` null, and each test
  // checks that first. The subscriber is ready before the client starts, so it is there for
  // everything the client publishes.
  explicit Connected(const std::string& filter) {
    if (!broker.Start() || !(subscriber = broker.Subscribe(filter))) return;
    client = StartClient(Options(broker.port()));
    if (client && !WaitForEvent(*client, events, Kind::kConnected)) client.reset();
  }
};

TEST(MqttClient, EveryBatchArrivesOnceInOrder) {
  Connected run("t/#");
  ASSERT_TRUE(run.client);
  auto& subscriber = run.subscriber;
  auto& client = run.client;
  EXPECT_TRUE(run.events.front().first);
  constexpr int kCount = 300;
  for (int i = 0; i < kCount; ++i) client->Enqueue(Reception(i));
  ASSERT_TRUE(WaitForPublished(*client, kCount));
  const auto messages = MessagesUntilQuiet(*subscriber);
  // Comparing with the full range catches a lost, a repeated and a misplaced batch in one check.
  // For t/latest the test asks less: that some arrive and that the last one is 299.
  EXPECT_EQ(Indexes(messages, "t/reception"), Range(0, kCount));
  ASSERT_FALSE(Indexes(messages, "t/latest").empty());
  EXPECT_EQ(Indexes(messages, "t/latest").back(), kCount - 1);
  EXPECT_EQ(client->Published(), static_cast<uint64_t>(kCount));
  EXPECT_EQ(client->Dropped(), 0u);
}

TEST(MqttClient, SendIfConnectedSendsOnlyWhileConnected) {
  Broker broker;
  // The broker picks its port when constructed, so the client can be aimed at it before anything
  // listens there, and Start later opens that same port.
  auto client = StartClient(Options(broker.port()));  // no broker yet
  std::vector<MqttEvent> events;
  // Proves that an attempt has failed before "early" is handed over, so that message meets a
  // client without a connection.
  ASSERT_TRUE(WaitForEvent(*client, events, Kind::kUnreachable));
  client->SendIfConnected({"t/stats", "early", 0, false});
  ASSERT_TRUE(broker.Start());
  auto subscriber = broker.Subscribe("t/#");
  ASSERT_TRUE(subscriber);
  ASSERT_TRUE(WaitForEvent(*client, events, Kind::kConnected));
  client->SendIfConnected({"t/stats", "now", 0, false});
  // "now" must be the first message seen: had "early" been held back and sent on connecting, it
  // could turn up ahead of it. The quiet wait that follows checks that nothing comes after it
  // either.
  const auto message = NextMessage(*subscriber);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->payload, "now");
  EXPECT_TRUE(MessagesUntilQuiet(*subscriber, milliseconds(300)).empty());
}

TEST(MqttClient, StatesAndLatestAreRetainedForALaterSubscriber) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  auto client = StartClient(Options(broker.port()));
  client->SetState({"t/status", "online", 1, true});
  client->SetState({"t/port", "{\"connected\":false}", 1, true});
  client->SetState({"t/port", "{\"connected\":true}", 1, true});  // the newest counts
  client->Enqueue(Reception(7));
  ASSERT_TRUE(WaitForPublished(*client, 1));
  // Subscribing after the batch is published makes the broker's retained messages the source of
  // what is checked here. No wait for kConnected is needed, as a published batch implies a
  // connection.
  auto subscriber = broker.Subscribe("t/#");
  ASSERT_TRUE(subscriber);
  std::map<std::string, Message> retained;
  // A later message on a topic replaces the earlier one, so each topic ends with the newest value
  // received.
  for (const Message& message : MessagesUntilQuiet(*subscriber)) retained[message.topic] = message;
  EXPECT_EQ(retained["t/status"].payload, "online");
  EXPECT_EQ(retained["t/port"].payload, "{\"connected\":true}");
  EXPECT_EQ(retained["t/latest"].payload, "7");
  EXPECT_TRUE(retained["t/latest"].retain);
  // Uses count because operator[] would insert an empty entry for the topic. In the checks above
  // that insertion is harmless: a topic that never came gives an empty payload and a plain
  // failure.
  EXPECT_EQ(retained.count("t/reception"), 0u);
}

TEST(MqttClient, FinishSendsTheQueueThenTheLastMessageAndNoWill) {
  Connected run("t/#");
  ASSERT_TRUE(run.client);
  auto& subscriber = run.subscriber;
  auto& client = run.client;
  for (int i = 0; i < 50; ++i) client->Enqueue(Reception(i));
  client->Finish({"t/status", "offline", 1, true}, 5000);
  // Checked with no wait in between, so Finish has to return after the 50 batches are published,
  // not merely after asking for it.
  EXPECT_EQ(client->Published(), 50u);
  const auto messages = MessagesUntilQuiet(*subscriber);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().topic, "t/status");
  EXPECT_EQ(messages.back().payload, "offline");
  EXPECT_EQ(Indexes(messages, "t/reception"), Range(0, 50));
  // An MQTT broker discards the will when the client disconnects properly. MessagesUntilQuiet has
  // listened for a further 700 ms after the last message, which gives a wrongly sent will time to
  // show.
  for (const Message& message : messages) EXPECT_NE(message.payload, "gone");
}

TEST(MqttClient, AClientDestroyedWithoutFinishLeavesItsWillToTheBroker) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  auto subscriber = broker.Subscribe("t/status");
  ASSERT_TRUE(subscriber);
  auto client = StartClient(Options(broker.port()));
  client->SetState({"t/status", "online", 1, true});
  // Seeing "online" first proves that the broker has accepted the connection and holds its will; a
  // client destroyed before that would leave nothing to publish.
  auto message = NextMessage(*subscriber);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->payload, "online");
  // Destroyed without Finish, the client sends no proper MQTT disconnect, and that is what makes
  // the broker publish the will.
  client.reset();
  message = NextMessage(*subscriber);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->payload, "gone");
}

TEST(MqttClient, ABrokerRestartedWhileBatchesFlowLosesNone) {
  BrokerSettings settings;
  settings.persistence = true;  // the subscriber's session outlives the restart
  Broker broker(settings);
  ASSERT_TRUE(broker.Start());
  auto subscriber = broker.Subscribe("t/reception", "gris-test-subscriber");
  ASSERT_TRUE(subscriber);
  auto client = StartClient(Options(broker.port()));
  std::vector<MqttEvent> events;
  ASSERT_TRUE(WaitForEvent(*client, events, Kind::kConnected));
  int index = 0;
  // Feeds a batch about every 2 ms for the given span. `index` runs on through all the phases, so
  // at the end it is both the number of batches enqueued and the upper end of the expected range.
  auto enqueue_for = [&](milliseconds span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
      client->Enqueue(Reception(index++));
      std::this_thread::sleep_for(milliseconds(2));
    }
  };
  enqueue_for(milliseconds(300));
  // Enqueued without a pause, these outrun the broker's acknowledgements, so the stop that follows
  // cuts the connection with messages still unacknowledged.
  for (int burst = 0; burst < 500; ++burst) client->Enqueue(Reception(index++));  // some in flight
  broker.Stop();
  // These batches are made while no broker runs, so they have to wait in the client's queue until
  // it connects again.
  enqueue_for(milliseconds(500));
  ASSERT_TRUE(broker.Start());
  enqueue_for(milliseconds(300));
  ASSERT_TRUE(WaitForPublished(*client, static_cast<uint64_t>(index)));
  // Delivery at least once allows repeats after a cut, so FirstSeen separates them: the first
  // arrivals must be complete and in order, the repeats merely few. The longer quiet span leaves
  // room for the subscriber to reconnect and for a broker that sends one message at a time.
  const auto [first, again] = FirstSeen(Indexes(MessagesUntilQuiet(*subscriber, milliseconds(1500)), "t/reception"));
  EXPECT_EQ(first, Range(0, index));
  EXPECT_LE(again, 21);  // those in flight at the cut: up to 20 ours, one the broker's
  EXPECT_EQ(client->Dropped(), 0u);
  for (MqttEvent& event : client->TakeEvents()) events.push_back(event);
  const std::vector<Kind> kinds = Kinds(events);
  // The expected course is connected, lost, any number of failed attempts, connected: for example
  // kConnected, kLost, kUnreachable, kUnreachable, kConnected. Three is the least, when no attempt
  // falls into the gap. The loop's `i + 1 < size` leaves out the last event, which is checked on
  // its own.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds[0], Kind::kConnected);
  EXPECT_EQ(kinds[1], Kind::kLost);
  EXPECT_EQ(kinds.back(), Kind::kConnected);
  for (std::size_t i = 2; i + 1 < kinds.size(); ++i) EXPECT_EQ(kinds[i], Kind::kUnreachable);
}

TEST(MqttClient, ClientStartedBeforeTheBrokerKeepsTheNewestBatchesOfItsQueue) {
  BrokerSettings settings;
  settings.persistence = true;
  Broker broker(settings);
  ASSERT_TRUE(broker.Start());
  // The returned subscriber is a temporary, killed at the end of this statement. Its named session
  // stays with the broker, and the clean Stop below saves it, so batches published before the
  // second Subscribe are kept for it.
  ASSERT_TRUE(broker.Subscribe("t/reception", "gris-test-subscriber"));  // leaves its session
  broker.Stop();
  MqttClientOptions options = Options(broker.port());
  options.queue_limit = 5;
  auto client = StartClient(options);
  std::vector<MqttEvent> events;
  ASSERT_TRUE(WaitForEvent(*client, events, Kind::kUnreachable));
  EXPECT_TRUE(events.front().first);
  EXPECT_EQ(events.front().retry_in_ms, 100);
  // Twelve batches into a queue of five push out the oldest 12 - 5 = 7, which are 0 to 6, and
  // leave 7 to 11. The wait for kUnreachable and the stopped broker ensure that none of them
  // leaves the queue by being sent.
  for (int i = 0; i < 12; ++i) client->Enqueue(Reception(i));
  EXPECT_EQ(client->Dropped(), 7u);
  ASSERT_TRUE(broker.Start());
  auto subscriber = broker.Subscribe("t/reception", "gris-test-subscriber");
  ASSERT_TRUE(subscriber);
  ASSERT_TRUE(WaitForPublished(*client, 5));
  EXPECT_EQ(Indexes(MessagesUntilQuiet(*subscriber), "t/reception"), Range(7, 12));
  // Still 7: connecting and emptying the queue must not count as dropping.
  EXPECT_EQ(client->Dropped(), 7u);
}

struct PasswordCase {
  std::string user;
  std::string password;
  Kind first;
};

// GoogleTest calls this to print the parameter; it names the user and leaves the password out of
// the test output.
void PrintTo(const PasswordCase& c, std::ostream* out) { *out << "user '" << c.user << "'"; }

class MqttClientPassword : public testing::TestWithParam<PasswordCase> {};

TEST_P(MqttClientPassword, TheFirstOutcomeSaysWhetherTheBrokerTookTheCredentials) {
  BrokerSettings settings;
  settings.user = "station";
  settings.password = "s3cret-word";
  Broker broker(settings);
  ASSERT_TRUE(broker.Start());
  MqttClientOptions options = Options(broker.port());
  options.endpoint.user = GetParam().user;
  options.endpoint.password = GetParam().password;
  auto client = StartClient(options);
  std::vector<MqttEvent> events;
  ASSERT_TRUE(WaitForEvent(*client, events, GetParam().first));
  // WaitForEvent accepts the kind anywhere in the list, so this check is what makes it the very
  // first outcome.
  EXPECT_EQ(events.front().kind, GetParam().first);
  EXPECT_TRUE(events.front().first);
  // The detail is text meant to be shown, so the password the broker is set up with must not occur
  // in it, whether the login succeeds or fails.
  for (const MqttEvent& event : events) {
    EXPECT_EQ(event.detail.find(settings.password), std::string::npos) << event.detail;
  }
  if (GetParam().first == Kind::kConnected) return;
  // With attempts at about 0, 100 and 300 ms, this leaves time for at least the second one. A
  // repeat of the same refusal must come without the `first` mark, and each retry must end in the
  // same kind.
  std::this_thread::sleep_for(milliseconds(600));  // retries after 100, 200 ms...
  for (MqttEvent& event : client->TakeEvents()) events.push_back(event);
  ASSERT_GE(events.size(), 2u);
  EXPECT_FALSE(events[1].first);
  for (const MqttEvent& event : events) EXPECT_EQ(event.kind, GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MqttClientPassword,
    testing::Values(PasswordCase{"station", "s3cret-word", Kind::kConnected},
                    PasswordCase{"station", "wrong", Kind::kRefusedCredentials},
                    PasswordCase{"", "", Kind::kRefusedCredentials}));

// `host` is both where the client connects and the name or address the broker's certificate has to
// cover. `ca` is the authority the client trusts, and `first` is the kind expected of its first
// event.
struct TlsCase {
  const char* name;
  std::string server_certificate;
  bool require_client_certificate;
  std::string host;
  std::string ca;  // file of the test certificates
  bool client_certificate;
  bool broker_running;
  Kind first;
};

void PrintTo(const TlsCase& tls, std::ostream* out) { *out << tls.name; }

class MqttClientTls : public testing::TestWithParam<TlsCase> {};

TEST_P(MqttClientTls, TheFirstOutcomeTellsARefusedCertificateFromAnAbsentBroker) {
  const TlsCase& tls = GetParam();
  const Certificates& certificates = Certificates::Get();
  ASSERT_TRUE(certificates.ok());
  BrokerSettings settings;
  settings.tls = true;
  settings.server_certificate = tls.server_certificate;
  settings.require_client_certificate = tls.require_client_certificate;
  Broker broker(settings);
  if (tls.broker_running) {
    ASSERT_TRUE(broker.Start());
  }
  // The port is chosen by the constructor, so it is valid in the case without a broker too, where
  // nothing listens on it.
  MqttClientOptions options = Options(broker.port());
  options.endpoint.tls = true;
  options.endpoint.host = tls.host;
  options.endpoint.ca_file = certificates.File(tls.ca);
  if (tls.client_certificate) {
    options.endpoint.cert_file = certificates.File("client.crt");
    options.endpoint.key_file = certificates.File("client.key");
  }
  auto client = StartClient(options);
  ASSERT_TRUE(client);
  std::vector<MqttEvent> events;
  ASSERT_TRUE(WaitForEvent(*client, events, tls.first))
      << tls.name << ": " << (events.empty() ? "no event" : events.front().detail);
  EXPECT_EQ(events.front().kind, tls.first) << tls.name << ": " << events.front().detail;
  EXPECT_TRUE(events.front().first);
  if (tls.first != Kind::kConnected) return;
  // A connection alone does not show that data passes, so one batch goes through TLS and is read
  // back. The subscriber uses the broker's plain port and needs no certificate.
  auto subscriber = broker.Subscribe("t/#");
  ASSERT_TRUE(subscriber);
  client->Enqueue(Reception(1));
  const auto message = NextMessage(*subscriber);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->payload, "1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MqttClientTls,
    testing::Values(
        TlsCase{"by address", "server", false, "127.0.0.1", "ca.crt", false, true, Kind::kConnected},
        TlsCase{"by name, with a client certificate", "server", true, "localhost", "ca.crt", true,
                true, Kind::kConnected},
        TlsCase{"wrong authority", "server", false, "127.0.0.1", "other-ca.crt", false, true,
                Kind::kRefusedCertificate},
        TlsCase{"another name's certificate", "elsewhere", false, "localhost", "ca.crt", false,
                true, Kind::kRefusedCertificate},
        TlsCase{"client certificate missing", "server", true, "127.0.0.1", "ca.crt", false, true,
                Kind::kRefusedCertificate},
        TlsCase{"no broker", "server", false, "127.0.0.1", "ca.crt", false, false,
                Kind::kUnreachable}),
    [](const testing::TestParamInfo<TlsCase>& param_info) {
      // GoogleTest takes letters, digits and underscores in these names, so "wrong authority"
      // becomes "wrong_authority". Names must stay distinct after the change. The cast matters
      // because isalnum is undefined for negative char values.
      std::string name = param_info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(MqttClient, AListenerThatNeverAnswersIsDroppedAndTriedAgainLater) {
  // A socket that listens and never accepts: the kernel completes the connection.
  UniqueFd listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener.Get(), 8), 0);
  // Binding to port 0 lets the kernel pick a free port; this reads back which one, for the
  // client's options.
  getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  MqttClientOptions options = Options(ntohs(address.sin_port));
  options.answer_timeout_ms = 200;
  const auto start = Clock::now();
  auto client = StartClient(options);
  std::vector<MqttEvent> events;
  while (events.size() < 2 && Clock::now() - start < milliseconds(5000)) {
    for (MqttEvent& event : client->TakeEvents()) events.push_back(event);
    std::this_thread::sleep_for(milliseconds(10));
  }
  // The third failure is due some 400 ms after the second, a 200 ms delay and a 200 ms timeout, so
  // a loop that looks every 10 ms normally stops with exactly two events.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Kinds(events), (std::vector<Kind>{Kind::kNoAnswer, Kind::kNoAnswer}));
  EXPECT_TRUE(events[0].first);
  EXPECT_EQ(events[0].retry_in_ms, 100);
  EXPECT_EQ(events[1].retry_in_ms, 200);
  // The second event cannot come before 200 ms without an answer, the 100 ms delay and another 200
  // ms without an answer, 500 ms in all. `start` is taken before the client exists, so the bound
  // holds.
  EXPECT_GE(Clock::now() - start, milliseconds(200 + 100 + 200));
}

TEST(MqttClient, TheResendMessageSendsTheStatesAgain) {
  Broker broker;
  ASSERT_TRUE(broker.Start());
  auto subscriber = broker.Subscribe("t/config");
  ASSERT_TRUE(subscriber);
  MqttClientOptions options = Options(broker.port());
  options.resend_topic = "home/status";
  options.resend_payload = "online";
  auto client = StartClient(options);
  client->SetState({"t/config", "{}", 1, true});
  // Takes the first sending of the state off the subscriber's output, so that a later message can
  // only be a repeat.
  ASSERT_TRUE(NextMessage(*subscriber));
  ASSERT_TRUE(publish_test::Run("/usr/bin/mosquitto_pub -p " + std::to_string(broker.port()) +
                                " -t home/status -m offline"));
  // The right topic with another payload must not trigger the resend; both have to match. The
  // subscriber listens to t/config alone, so the message on home/status does not show up here.
  EXPECT_FALSE(NextMessage(*subscriber, milliseconds(500)));
  ASSERT_TRUE(publish_test::Run("/usr/bin/mosquitto_pub -p " + std::to_string(broker.port()) +
                                " -t home/status -m online"));
  const auto again = NextMessage(*subscriber);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->payload, "{}");
}

MqttEndpoint Endpoint(bool tls, const std::string& host, int port, const std::string& ca = "",
                      const std::string& cert = "", const std::string& key = "") {
  MqttEndpoint endpoint;
  endpoint.tls = tls;
  endpoint.host = host;
  endpoint.port = port;
  endpoint.ca_file = ca;
  endpoint.cert_file = cert;
  endpoint.key_file = key;
  return endpoint;
}

// No broker is involved: each endpoint must be turned down by Start itself, with a null client and
// an error containing the given fragment. The cases are an authority file that does not exist, a
// certificate without its key, a key belonging to another certificate, an empty host, and a port
// above 65535.
TEST(MqttClient, StartRefusesWhatCanNeverWork) {
  const Certificates& certificates = Certificates::Get();
  const std::string ca = certificates.File("ca.crt");
  const std::string cert = certificates.File("client.crt");
  const struct {
    MqttEndpoint endpoint;
    std::string error;
  } cases[] = {
      {Endpoint(true, "localhost", 8883, "/nonexistent/ca.crt"), "/nonexistent/ca.crt"},
      {Endpoint(true, "localhost", 8883, ca, cert), "needs its key"},
      {Endpoint(true, "localhost", 8883, ca, cert, certificates.File("server.key")),
       "key values mismatch"},
      {Endpoint(false, "", 1883), "no broker host"},
      {Endpoint(false, "localhost", 70000), "70000"},
  };
  for (const auto& c : cases) {
    MqttClientOptions options;
    options.endpoint = c.endpoint;
    std::string error;
    EXPECT_FALSE(MqttClient::Start(options, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace gris
