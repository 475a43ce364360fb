#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/serial_port.h"

namespace gris {

class FakePortSystem;

// A serial port scripted by a test: the bytes that have arrived, read in order;
// when they run out, every wait times out at once. Time is virtual: a wait that
// runs out adds its timeout to `virtual_ms` and sleeps not at all. Everything
// asked of the port is recorded, in order, in `events`:
//   "open COM3", "format 9600 8N1", "wait 100", "timeout 100", "read",
//   "write 255", "drain", "purge".
class FakeSerialPort : public SerialPort {
 public:
  explicit FakeSerialPort(FakePortSystem* system = nullptr);
  ~FakeSerialPort() override;

  // Script.
  std::deque<uint8_t> incoming;           // bytes waiting to be read
  std::vector<uint8_t> arriving_on_write; // arrive once the first byte is written
  int open_error = 0;                     // LastError that OpenDevice leaves
  int format_error = 0;                   // LastError that SetLineFormat leaves
  std::function<void()> on_wait;          // called at the start of each WaitForInput
  std::function<void()> on_write;         // called for each byte written
  // When not empty, bytes reach the port's own buffer a chunk of this many at a
  // time, as a real port reads them ahead: each WaitForInput that finds that buffer
  // empty moves the next chunk there, and ReadBuffered gives from it ("bulk N" in
  // `events`); once the sizes run out, the rest is read byte by byte.
  std::deque<size_t> chunk_sizes;
  bool lost = false;                      // what Lost gives: the device has gone away

  // Record.
  std::vector<std::string> events;
  std::vector<uint8_t> written;
  std::vector<int> wait_timeouts;  // every WaitForInput's timeout
  int64_t virtual_ms = 0;          // time the timed-out waits would have taken
  int purges = 0;
  size_t unsent = 0;               // written and not yet drained

  void OpenDevice(std::string_view name) override;
  void SetLineFormat(int32_t baud_rate, int data_bits, char parity, int stop_bits,
                     bool xon_xoff, bool rts_cts) override;
  int LastError() const override { return last_error_; }
  bool WaitForInput(int timeout_ms) override;
  uint8_t ReadByte(int timeout_ms) override;
  int32_t ReadBuffered(uint8_t* out, int32_t count) override;
  void WriteByte(uint8_t byte) override;
  int32_t PendingInput() override {
    return static_cast<int32_t>(held_.size() + incoming.size());
  }
  int32_t PendingOutput() override { return static_cast<int32_t>(unsent); }
  void DrainOutput() override;
  void PurgeBuffers() override;
  int PollDescriptor() const override { return -1; }
  bool Lost() const override { return lost; }

  // The number of events equal to `event`.
  int Count(const std::string& event) const;

  int last_error_ = 0;  // public so a test can fake a creation failure

 private:
  FakePortSystem* system_;
  std::deque<uint8_t> held_;  // the port's own buffer, in chunk mode
};

// A machine whose port list is given by the test and whose ports are
// FakeSerialPorts with the errors set here. Records what was opened and released.
class FakePortSystem : public PortSystem {
 public:
  std::string names;          // what ListPortNames gives
  int creation_error = 0;     // LastError of a port just created
  int open_error = 0;         // for every port created
  int format_error = 0;
  bool create_nothing = false;  // CreatePort gives no port at all

  std::vector<std::string> opened_names;  // every OpenDevice, in order
  std::vector<int32_t> baud_rates;        // every SetLineFormat's speed
  std::vector<std::string> formats;       // every SetLineFormat, as "8N1 xon=0 rtscts=0"
  int created = 0;
  int released = 0;
  FakeSerialPort* live = nullptr;  // the port created last, while it exists
  // When set, each port's release is written here as "port released", so a test can
  // see it in order with what other fakes write there.
  std::vector<std::string>* log = nullptr;

  std::string ListPortNames() override { return names; }
  std::unique_ptr<SerialPort> CreatePort() override;
};

}  // namespace gris
