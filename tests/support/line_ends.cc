/*
 * Helpers for tests that run against a machine's serial ports: one creates a port as a
 * BufferedSerialPort, the other collects bytes from a port until it has enough, time runs out or
 * waiting fails.
 */
#include "support/line_ends.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

namespace gris {

std::unique_ptr<BufferedSerialPort> LineEnds::NewPort() {
  std::unique_ptr<SerialPort> port = System().CreatePort();
  auto* buffered = dynamic_cast<BufferedSerialPort*>(port.get());
  if (buffered == nullptr) {
    ADD_FAILURE() << "the machine's port is no BufferedSerialPort";
    return nullptr;
  }
  // Ownership is given up only after the cast has succeeded; on the failure path above, port still
  // deletes the object.
  port.release();
  return std::unique_ptr<BufferedSerialPort>(buffered);
}

std::vector<uint8_t> ReceiveFrom(SerialPort& port, size_t count, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  std::vector<uint8_t> received;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  uint8_t chunk[4096];
  while (received.size() < count && Clock::now() < deadline) {
    // Rounded up, so that a remaining 0.4 ms waits 1 ms instead of looping on waits of 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (!port.WaitForInput(static_cast<int>(left))) {
      if (port.LastError() == ETIMEDOUT) continue;
      break;  // a port that cannot wait will not receive
    }
    // Never asks for more than is still missing, so bytes beyond count stay in the port.
    const auto wanted = static_cast<int32_t>(std::min(sizeof chunk, count - received.size()));
    const int32_t got = port.ReadBuffered(chunk, wanted);
    if (got > 0) {
      received.insert(received.end(), chunk, chunk + got);
    } else {
      // Input is there but none of it is buffered: take one byte without waiting.
      received.push_back(port.ReadByte(0));
    }
  }
  return received;
}

}  // namespace gris
