/*
 * Plays a serial port from a test's script and records what is asked of it. Bytes go from incoming
 * to the reader, either directly or through held_ when chunk sizes are set, and a wait that finds
 * neither adds its timeout to virtual_ms instead of sleeping. Ports made by a FakePortSystem take
 * their errors from it and report back to it, so the system must outlive them.
 */
#include "support/fake_serial_port.h"

#include <algorithm>
#include <cerrno>

namespace gris {

FakeSerialPort::FakeSerialPort(FakePortSystem* system) : system_(system) {}

FakeSerialPort::~FakeSerialPort() {
  if (system_ == nullptr) return;
  ++system_->released;
  if (system_->log != nullptr) system_->log->push_back("port released");
  // A newer port may already have taken this place, and must not be forgotten when an older one
  // goes.
  if (system_->live == this) system_->live = nullptr;
}

void FakeSerialPort::OpenDevice(std::string_view name) {
  events.push_back("open " + std::string(name));
  if (system_ != nullptr) system_->opened_names.emplace_back(name);
  last_error_ = open_error;
}

void FakeSerialPort::SetLineFormat(int32_t baud_rate, int data_bits, char parity,
                                   int stop_bits, bool xon_xoff, bool rts_cts) {
  // The parity is a char and is appended as a letter: 8, 'N' and 1 give "8N1".
  const std::string format = std::to_string(data_bits) + parity + std::to_string(stop_bits);
  events.push_back("format " + std::to_string(baud_rate) + " " + format);
  if (system_ != nullptr) {
    system_->baud_rates.push_back(baud_rate);
    system_->formats.push_back(format + " xon=" + std::to_string(xon_xoff) +
                               " rtscts=" + std::to_string(rts_cts));
  }
  last_error_ = format_error;
}

bool FakeSerialPort::WaitForInput(int timeout_ms) {
  // Runs before the buffers are looked at, so bytes it adds to incoming are found by this same
  // wait.
  if (on_wait) on_wait();
  events.push_back("wait " + std::to_string(timeout_ms));
  wait_timeouts.push_back(timeout_ms);
  // A chunk moves only once the previous one is used up. With a size of 3 and 5 bytes incoming, 3
  // go to held_ and 2 stay for a later wait.
  if (!chunk_sizes.empty() && held_.empty() && !incoming.empty()) {
    const size_t size = std::min(chunk_sizes.front(), incoming.size());
    chunk_sizes.pop_front();
    held_.insert(held_.end(), incoming.begin(), incoming.begin() + static_cast<long>(size));
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<long>(size));
  }
  if (!held_.empty() || !incoming.empty()) {
    last_error_ = 0;
    return true;
  }
  events.push_back("timeout " + std::to_string(timeout_ms));
  virtual_ms += timeout_ms;
  last_error_ = ETIMEDOUT;
  return false;
}

uint8_t FakeSerialPort::ReadByte(int timeout_ms) {
  events.push_back("read");
  // Held bytes arrived before those still incoming, so they are read first.
  if (!held_.empty()) {
    const uint8_t byte = held_.front();
    held_.pop_front();
    last_error_ = 0;
    return byte;
  }
  if (incoming.empty()) {
    virtual_ms += timeout_ms;
    last_error_ = ETIMEDOUT;
    // A zero byte can also be real data; only LastError, ETIMEDOUT here, tells the two apart.
    return 0;
  }
  const uint8_t byte = incoming.front();
  incoming.pop_front();
  last_error_ = 0;
  return byte;
}

int32_t FakeSerialPort::ReadBuffered(uint8_t* out, int32_t count) {
  // A negative count becomes 0 before the cast, which would otherwise make it a huge size. Bytes
  // in incoming are not counted, so without chunks this gives 0 and the caller reads byte by byte.
  const size_t taken = std::min(held_.size(), static_cast<size_t>(std::max(count, 0)));
  if (taken == 0) return 0;
  std::copy_n(held_.begin(), taken, out);
  held_.erase(held_.begin(), held_.begin() + static_cast<long>(taken));
  events.push_back("bulk " + std::to_string(taken));
  last_error_ = 0;
  return static_cast<int32_t>(taken);
}

void FakeSerialPort::WriteByte(uint8_t byte) {
  events.push_back("write " + std::to_string(byte));
  if (on_write) on_write();
  written.push_back(byte);
  ++unsent;
  incoming.insert(incoming.end(), arriving_on_write.begin(), arriving_on_write.end());
  // Cleared so that the answer arrives once, with the first write, and not again with the next.
  arriving_on_write.clear();
  last_error_ = 0;
}

void FakeSerialPort::DrainOutput() {
  events.push_back("drain");
  unsent = 0;
  last_error_ = 0;
}

// Drops the bytes that have arrived but leaves the script: chunk_sizes and arriving_on_write still
// apply afterwards.
void FakeSerialPort::PurgeBuffers() {
  events.push_back("purge");
  ++purges;
  incoming.clear();
  held_.clear();
  unsent = 0;
  last_error_ = 0;
}

int FakeSerialPort::Count(const std::string& event) const {
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

std::unique_ptr<SerialPort> FakePortSystem::CreatePort() {
  if (create_nothing) return nullptr;
  auto port = std::make_unique<FakeSerialPort>(this);
  // The errors are copied at creation, so changing them on the system later affects only ports
  // created after that.
  port->last_error_ = creation_error;
  port->open_error = open_error;
  port->format_error = format_error;
  ++created;
  live = port.get();
  return port;
}

}  // namespace gris
