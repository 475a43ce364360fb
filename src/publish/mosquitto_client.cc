// MqttClient over libmosquitto, driven by a thread of its own: poll() over the
// library's socket and an eventfd that the callers write to wake it, with the
// library's read, write and housekeeping steps (its external-loop use). The thread
// alone calls into the library; the callers only touch the queue and the states
// under the lock, so they never wait on the network.

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/posix_unique_fd.h"
#include "publish/mosquitto_handle.h"
#include "publish/mqtt_client.h"
#include "publish/publish_queue.h"
#include "publish/tls_context.h"

namespace gris {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Messages of batches handed to the library and not yet acknowledged, at most.
constexpr std::size_t kMaxInFlight = 20;
constexpr int kKeepAliveSeconds = 30;
// SendIfConnected messages waiting for the thread, at most (the oldest go first).
constexpr std::size_t kMaxImmediate = 64;
// The library's keep-alive bookkeeping runs at least this often.
constexpr milliseconds kHousekeeping(1000);

int MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// True once the socket's TCP connection is made.
bool SocketConnected(int fd) {
  int problem = 0;
  socklen_t size = sizeof problem;
  sockaddr_storage peer;
  socklen_t peer_size = sizeof peer;
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &size) == 0 && problem == 0 &&
         getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0;
}

MqttEvent::Kind RefusalKind(int connack_code) {
  // 4: bad user name or password; 5: not authorised, which is what brokers answer
  // to a wrong password too.
  return connack_code == 4 || connack_code == 5 ? MqttEvent::Kind::kRefusedCredentials
                                                : MqttEvent::Kind::kRefusedOther;
}

class MosquittoClient final : public MqttClient {
 public:
  explicit MosquittoClient(MqttClientOptions options)
      : options_(std::move(options)),
        queue_(options_.queue_limit),
        backoff_(std::max(1, options_.first_retry_ms)) {}

  ~MosquittoClient() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    Wake();
    thread_.join();
  }

  bool Begin(std::string* error) {
    if (options_.endpoint.tls) {
      tls_ = MakeTlsContext(options_.endpoint, &findings_, error);
      if (!tls_) return false;
    }
    wake_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.Valid()) {
      *error = "cannot make the MQTT client's wake-up descriptor";
      return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Enqueue(std::vector<MqttMessage> batch) override {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ended_) {
        ++dropped_after_end_;
        return;
      }
      queue_.Add(std::move(batch));
      wake = connected_;
    }
    if (wake) Wake();
  }

  void SetState(MqttMessage message) override {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto same = std::find_if(states_.begin(), states_.end(), [&](const StateSlot& slot) {
        return slot.message.topic == message.topic;
      });
      if (same == states_.end()) same = states_.insert(states_.end(), StateSlot{});
      same->message = std::move(message);
      same->due = true;
      wake = connected_;
    }
    if (wake) Wake();
  }

  void SendIfConnected(MqttMessage message) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!connected_) return;
      if (immediate_.size() >= kMaxImmediate) immediate_.erase(immediate_.begin());
      immediate_.push_back(std::move(message));
    }
    Wake();
  }

  std::vector<MqttEvent> TakeEvents() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(events_, {});
  }

  uint64_t Published() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.Published();
  }

  uint64_t Dropped() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.Dropped() + dropped_after_end_;
  }

  void Finish(const MqttMessage& last, int timeout_ms) override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finish_ = Finishing{last, Clock::now() + milliseconds(std::max(0, timeout_ms))};
    }
    Wake();
    thread_.join();
  }

 private:
  enum class Phase { kIdle, kConnecting, kConnected };
  struct StateSlot {
    MqttMessage message;
    bool due = true;
  };
  struct Finishing {
    MqttMessage last;
    Clock::time_point deadline;
  };

  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof one);
  }

  // ---- the thread ----

  void Run() {
    for (;;) {
      std::optional<Finishing> finishing;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) break;
        finishing = finish_;
      }
      if (finishing && FinishStep(*finishing)) break;
      if (!finishing && phase_ == Phase::kIdle && Clock::now() >= next_try_) Connect();
      if (phase_ == Phase::kConnecting && Clock::now() >= answer_deadline_) AnswerTimedOut();
      if (phase_ == Phase::kConnected) SendDue(finishing.has_value());
      Wait(finishing);
    }
    // Without Finish the handle goes without a word to the broker, as in a crash:
    // the broker then publishes the Last Will.
    handle_.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    ended_ = true;
  }

  void Connect() {
    findings_.Clear();
    connack_.reset();
    tcp_connected_ = false;
    std::string error;
    handle_ = NewMosquittoHandle(options_.client_id, this, &error);
    if (!handle_) return Failed(MqttEvent::Kind::kUnreachable, error);
    mosquitto* h = handle_.get();
    mosquitto_connect_callback_set(h, [](mosquitto*, void* self, int code) {
      static_cast<MosquittoClient*>(self)->connack_ = code;
    });
    mosquitto_publish_callback_set(h, [](mosquitto*, void* self, int mid) {
      static_cast<MosquittoClient*>(self)->acknowledged_.push_back(mid);
    });
    mosquitto_message_callback_set(h, [](mosquitto*, void* self, const mosquitto_message* m) {
      static_cast<MosquittoClient*>(self)->Received(*m);
    });
    mosquitto_int_option(h, MOSQ_OPT_TCP_NODELAY, 1);
    const MqttEndpoint& endpoint = options_.endpoint;
    const MqttMessage& will = options_.will;
    int code = MOSQ_ERR_SUCCESS;
    if (!will.topic.empty()) {
      code = mosquitto_will_set(h, will.topic.c_str(), static_cast<int>(will.payload.size()),
                                will.payload.data(), will.qos, will.retain);
    }
    if (code == MOSQ_ERR_SUCCESS && !endpoint.user.empty()) {
      code = mosquitto_username_pw_set(
          h, endpoint.user.c_str(), endpoint.password.empty() ? nullptr : endpoint.password.c_str());
    }
    if (code == MOSQ_ERR_SUCCESS && tls_) {
      // Our context as it is: its checks are tls_context.cc's, not the library's.
      code = mosquitto_int_option(h, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
      if (code == MOSQ_ERR_SUCCESS) code = mosquitto_void_option(h, MOSQ_OPT_SSL_CTX, tls_.get());
    }
    if (code == MOSQ_ERR_SUCCESS) {
      code = mosquitto_connect_async(h, endpoint.host.c_str(), endpoint.port, kKeepAliveSeconds);
    }
    const int saved_errno = errno;
    // On the loopback a whole TLS handshake may already have failed in there.
    if (code != MOSQ_ERR_SUCCESS) return Broke(code, saved_errno);
    phase_ = Phase::kConnecting;
    answer_deadline_ = Clock::now() + milliseconds(options_.answer_timeout_ms);
  }

  // Waits for the socket, a wake-up or the next deadline, and lets the library do
  // what the socket allows.
  void Wait(const std::optional<Finishing>& finishing) {
    Clock::time_point until = Clock::now() + kHousekeeping;
    if (phase_ == Phase::kIdle) until = std::min(until, next_try_);
    if (phase_ == Phase::kConnecting) until = std::min(until, answer_deadline_);
    if (finishing) until = std::min(until, finishing->deadline);
    const int socket = handle_ ? mosquitto_socket(handle_.get()) : -1;
    pollfd fds[2] = {{wake_.Get(), POLLIN, 0}, {socket, POLLIN, 0}};
    if (socket >= 0 && mosquitto_want_write(handle_.get())) fds[1].events |= POLLOUT;
    if (poll(fds, socket >= 0 ? 2 : 1, MillisecondsUntil(until)) < 0) return;
    if (fds[0].revents != 0) {
      uint64_t count;
      [[maybe_unused]] const ssize_t got = read(wake_.Get(), &count, sizeof count);
    }
    if (socket < 0) return;
    if (phase_ == Phase::kConnecting && !tcp_connected_) tcp_connected_ = SocketConnected(socket);
    int code = MOSQ_ERR_SUCCESS;
    // A TLS handshake goes on in the read step whichever way the socket is ready.
    if (fds[1].revents != 0) code = mosquitto_loop_read(handle_.get(), 1);
    if (code == MOSQ_ERR_SUCCESS && handle_ && mosquitto_want_write(handle_.get())) {
      code = mosquitto_loop_write(handle_.get(), 1);
    }
    if (code == MOSQ_ERR_SUCCESS && handle_) code = mosquitto_loop_misc(handle_.get());
    const int saved_errno = errno;
    TakeCallbacks();
    if (code != MOSQ_ERR_SUCCESS && handle_) Broke(code, saved_errno);
  }

  void TakeCallbacks() {
    if (phase_ == Phase::kConnecting && connack_) {
      if (*connack_ == 0) {
        Connected();
      } else {
        Failed(RefusalKind(*connack_), ConnackText(*connack_));
      }
    }
    if (!acknowledged_.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int mid : acknowledged_) {
        if (mid == last_mid_) last_acknowledged_ = true;
        auto sent = in_flight_.find(mid);
        if (sent == in_flight_.end()) continue;
        queue_.Acknowledged(sent->second);
        in_flight_.erase(sent);
      }
      acknowledged_.clear();
    }
    if (resend_states_) {
      resend_states_ = false;
      std::lock_guard<std::mutex> lock(mutex_);
      for (StateSlot& slot : states_) slot.due = true;
    }
  }

  void Received(const mosquitto_message& message) {
    if (options_.resend_topic.empty() || options_.resend_topic != message.topic) return;
    const std::string payload(static_cast<const char*>(message.payload),
                              static_cast<std::size_t>(message.payloadlen));
    if (payload == options_.resend_payload) resend_states_ = true;
  }

  void Connected() {
    phase_ = Phase::kConnected;
    backoff_ = std::max(1, options_.first_retry_ms);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = true;
      for (StateSlot& slot : states_) slot.due = true;
      immediate_.clear();
    }
    Report(MqttEvent::Kind::kConnected, "", 0);
    if (!options_.resend_topic.empty()) {
      mosquitto_subscribe(handle_.get(), nullptr, options_.resend_topic.c_str(), 0);
    }
  }

  // Hands the library the state messages due, the immediate ones, then the queue's
  // next messages while in flight leaves room.
  void SendDue(bool finishing) {
    std::vector<MqttMessage> states;
    std::vector<MqttMessage> immediate;
    std::vector<PublishQueue::Outgoing> outgoing;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (StateSlot& slot : states_) {
        if (!slot.due) continue;
        slot.due = false;
        states.push_back(slot.message);
      }
      immediate.swap(immediate_);
      if (!(finishing && last_mid_ != 0)) {
        const std::size_t busy = queue_.InFlight();
        if (busy < kMaxInFlight) outgoing = queue_.TakeWaiting(kMaxInFlight - busy);
      }
    }
    for (const MqttMessage& message : states) Publish(message, nullptr);
    for (const MqttMessage& message : immediate) Publish(message, nullptr);
    std::vector<uint64_t> refused;
    for (const PublishQueue::Outgoing& out : outgoing) {
      int mid = 0;
      const int code = Publish(*out.message, &mid);
      if (code == MOSQ_ERR_SUCCESS) {
        in_flight_[mid] = out.serial;
      } else if (code != MOSQ_ERR_NO_CONN && code != MOSQ_ERR_CONN_LOST) {
        refused.push_back(out.serial);  // never sendable: a topic the library refuses
      }
    }
    if (!refused.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (uint64_t serial : refused) queue_.Discard(serial);
    }
    TakeCallbacks();
  }

  int Publish(const MqttMessage& message, int* mid) {
    if (!handle_) return MOSQ_ERR_NO_CONN;
    return mosquitto_publish(handle_.get(), mid, message.topic.c_str(),
                             static_cast<int>(message.payload.size()), message.payload.data(),
                             message.qos, message.retain);
  }

  // The normal end, one step each turn: the queue emptied (or the time up), then the
  // last message, then its acknowledgement (or the time up), then DISCONNECT. True
  // once over.
  bool FinishStep(const Finishing& finishing) {
    const bool late = Clock::now() >= finishing.deadline;
    if (phase_ == Phase::kIdle) {
      // Not connected: one immediate try, no more once it fails.
      if (tried_at_finish_ || late) return EndFinish();
      tried_at_finish_ = true;
      Connect();
      return false;
    }
    if (phase_ == Phase::kConnecting) return late ? EndFinish() : false;
    bool drained;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      drained = !queue_.HasWaiting() && queue_.InFlight() == 0;
    }
    if (last_mid_ == 0 && (drained || late)) {
      SendDue(false);  // the states due go before it
      if (Publish(finishing.last, &last_mid_) != MOSQ_ERR_SUCCESS || last_mid_ == 0) last_mid_ = -1;
      TakeCallbacks();
    }
    if (last_mid_ != 0 && (last_acknowledged_ || late || last_mid_ < 0)) {
      mosquitto_disconnect(handle_.get());
      Flush(finishing.deadline + milliseconds(100));
      return EndFinish();
    }
    return false;
  }

  // Writes what the library still holds, for a short while at most.
  void Flush(Clock::time_point until) {
    while (handle_ && mosquitto_want_write(handle_.get()) && Clock::now() < until) {
      pollfd fd = {mosquitto_socket(handle_.get()), POLLOUT, 0};
      if (fd.fd < 0 || poll(&fd, 1, MillisecondsUntil(until)) <= 0) break;
      if (mosquitto_loop_write(handle_.get(), 1) != MOSQ_ERR_SUCCESS) break;
    }
  }

  bool EndFinish() {
    handle_.reset();
    phase_ = Phase::kIdle;
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.DropUnsent();
    return true;
  }

  void AnswerTimedOut() {
    const int socket = handle_ ? mosquitto_socket(handle_.get()) : -1;
    const std::string limit = std::to_string(options_.answer_timeout_ms) + " ms";
    if (tcp_connected_ || SocketConnected(socket)) {
      Failed(MqttEvent::Kind::kNoAnswer, "the broker did not answer within " + limit);
    } else {
      Failed(MqttEvent::Kind::kUnreachable, "no connection within " + limit);
    }
  }

  // The library gave up the connection with `code`.
  void Broke(int code, int saved_errno) {
    const std::string text = MosquittoErrorText(code, saved_errno);
    if (phase_ == Phase::kConnected) return Failed(MqttEvent::Kind::kLost, text);
    if (tls_ && findings_.CertificateRefused()) {
      return Failed(MqttEvent::Kind::kRefusedCertificate, findings_.Text());
    }
    if (!tcp_connected_ && !findings_.heard_from_broker) {
      return Failed(MqttEvent::Kind::kUnreachable, text);
    }
    Failed(MqttEvent::Kind::kRefusedOther,
           "the broker closed the connection without accepting it (" + text + ")");
  }

  // The connection is over: QoS 1 messages in flight are sent again on the next
  // one (a subscriber may see one of them twice), after the backoff.
  void Failed(MqttEvent::Kind kind, const std::string& detail) {
    handle_.reset();
    phase_ = Phase::kIdle;
    in_flight_.clear();
    acknowledged_.clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = false;
      immediate_.clear();
      queue_.ReturnInFlight();
    }
    const int delay = backoff_;
    backoff_ = std::min(backoff_ * 2, std::max(backoff_, options_.last_retry_ms));
    next_try_ = Clock::now() + milliseconds(delay);
    Report(kind, detail, delay);
  }

  void Report(MqttEvent::Kind kind, const std::string& detail, int retry_in_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(MqttEvent{kind, !reported_, detail, retry_in_ms});
    reported_ = true;
  }

  const MqttClientOptions options_;
  TlsFindings findings_;  // before tls_, which points to it
  TlsContext tls_;
  UniqueFd wake_;
  std::thread thread_;

  // Shared with the callers, under mutex_.
  mutable std::mutex mutex_;
  PublishQueue queue_;
  std::vector<StateSlot> states_;
  std::vector<MqttMessage> immediate_;
  std::vector<MqttEvent> events_;
  bool connected_ = false;
  bool stop_ = false;
  bool ended_ = false;
  bool reported_ = false;
  uint64_t dropped_after_end_ = 0;
  std::optional<Finishing> finish_;

  // The thread's own.
  MosquittoHandle handle_;
  Phase phase_ = Phase::kIdle;
  Clock::time_point next_try_ = Clock::now();
  Clock::time_point answer_deadline_;
  int backoff_;
  bool tcp_connected_ = false;
  std::optional<int> connack_;
  std::vector<int> acknowledged_;
  bool resend_states_ = false;
  std::unordered_map<int, uint64_t> in_flight_;  // library's message id -> queue serial
  int last_mid_ = 0;                               // -1: the last message could not go
  bool last_acknowledged_ = false;
  bool tried_at_finish_ = false;
};

}  // namespace

std::unique_ptr<MqttClient> MqttClient::Start(const MqttClientOptions& options,
                                              std::string* error) {
  if (options.endpoint.host.empty()) {
    *error = "no broker host";
    return nullptr;
  }
  if (options.endpoint.port < 1 || options.endpoint.port > 65535) {
    *error = "the broker port " + std::to_string(options.endpoint.port) + " is not in 1..65535";
    return nullptr;
  }
  auto client = std::make_unique<MosquittoClient>(options);
  if (!client->Begin(error)) return nullptr;
  return client;
}

}  // namespace gris
