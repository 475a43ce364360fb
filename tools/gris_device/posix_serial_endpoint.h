#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "endpoint.h"
#include "core/unique_fd.h"

namespace gris::device {

// A real serial device (a USB adapter, a UART) through which this tool acts as
// the device, over a cable to the machine that runs the program. Opened raw,
// 8N1, no flow control, for this process alone, with DTR and RTS asserted.
class SerialEndpoint : public Endpoint {
 public:
  static std::unique_ptr<SerialEndpoint> Open(const std::string& path, int32_t baud,
                                              std::string* error);

  LineHandle handle() const override { return fd_.Get(); }
  std::string Description() const override;
  bool WaitsForPeer() const override { return false; }
  // At once while the device is there; after it went away (an unplugged
  // adapter), tries to open it again every half second.
  LineStatus WaitAttached() override;
  bool Hangup(std::string* error) override;
  bool Renew(std::string* /*error*/) override { return true; }

 private:
  SerialEndpoint(std::string path, int32_t baud) : path_(std::move(path)), baud_(baud) {}
  bool OpenDevice(std::string* error);
  bool Gone() const;

  std::string path_;
  int32_t baud_;
  UniqueFd fd_;
};

}  // namespace gris::device
