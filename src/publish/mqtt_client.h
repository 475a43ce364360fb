#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gris {

// One message for the broker.
struct MqttMessage {
  std::string topic;
  std::string payload;
  int qos = 1;
  bool retain = false;
};

// Where the broker is, and who this client is to it.
struct MqttEndpoint {
  bool tls = false;        // mqtts://
  std::string host;
  int port = 1883;
  std::string user;        // none when empty
  std::string password;    // none when empty; never written anywhere
  std::string ca_file;     // TLS: the authority the broker's certificate must come from
  std::string cert_file;   // TLS: this client's certificate and key, both or neither
  std::string key_file;
};

struct MqttClientOptions {
  MqttEndpoint endpoint;
  std::string client_id;
  MqttMessage will;  // the Last Will, published by the broker when the link breaks
  // Batches (the messages of one reception) kept while the broker is away; beyond
  // it, the oldest is dropped and counted.
  std::size_t queue_limit = 1000;
  // A connection that gets no answer (CONNACK) within this is dropped and retried.
  int answer_timeout_ms = 10000;
  // The backoff between tries: from the first, doubling, up to the last.
  int first_retry_ms = 1000;
  int last_retry_ms = 30000;
  // When a message with this payload arrives on this topic (subscribed to on every
  // connection), every state message is sent again; empty topic for none.
  std::string resend_topic;
  std::string resend_payload;
};

// What became of the connection, as the run is told of it.
struct MqttEvent {
  enum class Kind {
    kConnected,            // the broker accepted the connection
    kUnreachable,          // no connection (refused, no route, name unknown...)
    kNoAnswer,             // connected, but the broker never answered
    kLost,                 // an accepted connection broke
    kRefusedCredentials,   // the broker refused the user name or the password, or
                           // answered "not authorised" (as brokers do to a wrong password)
    kRefusedCertificate,   // TLS: the broker's certificate (or ours) was refused
    kRefusedOther,         // any other refusal (protocol, identifier, server unavailable...)
  };
  Kind kind;
  bool first;              // the outcome of the run's first try
  std::string detail;      // the library's or the broker's own words, in English
  int retry_in_ms = 0;     // after a failure: when the next try is made
};

// A client of an MQTT broker that never holds up its caller: every call only hands
// over or reads under a lock, and a thread of the client's own connects, retries
// with the backoff, sends in order and takes the acknowledgements. QoS 1 messages
// in flight when a connection breaks are sent again on the next (a subscriber may
// see one twice).
class MqttClient {
 public:
  // Starts the client's thread, which connects at once. Null with *error only when
  // it cannot start at all (a TLS file that cannot be read, the library's setup);
  // a broker that cannot be reached is not an error: it is tried again.
  static std::unique_ptr<MqttClient> Start(const MqttClientOptions& options, std::string* error);
  virtual ~MqttClient() = default;

  // Queues the messages of one reception, sent together and in order after every
  // batch queued before. A retained message supersedes the same topic's retained
  // message in any batch still waiting (only the newest is sent).
  virtual void Enqueue(std::vector<MqttMessage> batch) = 0;
  // Sets a state message (retained, QoS 1: status, port, discovery): sent now when
  // connected, and first thing on every connection, the newest of each topic.
  virtual void SetState(MqttMessage message) = 0;
  // A message sent only if connected now, dropped otherwise (QoS 0: the stats).
  virtual void SendIfConnected(MqttMessage message) = 0;

  // The connection's events since the last call, oldest first.
  virtual std::vector<MqttEvent> TakeEvents() = 0;
  // Batches whose every message the broker acknowledged; batches dropped unsent.
  virtual uint64_t Published() const = 0;
  virtual uint64_t Dropped() const = 0;

  // The normal end: sends what is queued and then `last` (status offline), waits
  // at most `timeout_ms` for the broker's acknowledgements, and disconnects, so
  // that the broker does not publish the Last Will. The thread is gone after it.
  virtual void Finish(const MqttMessage& last, int timeout_ms) = 0;
};

}  // namespace gris
