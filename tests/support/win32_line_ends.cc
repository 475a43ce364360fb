// The line of the tests on Windows: two COM ports of Wine joined like a null-modem
// cable by run_over_com_ports.py, which names them in GRIS_COM_PAIR
// ("COM41,COM42"). The first is the near end, a port of the machine's list; the
// test plays the device on the second through a port of its own.
#include <cstdlib>

#include <gtest/gtest.h>

#include "link/machine_ports.h"
#include "link/win32_serial_port.h"
#include "support/line_ends.h"

namespace gris {
namespace {

class ComPortLineEnds : public LineEnds {
 public:
  ComPortLineEnds(std::string near_name, const std::string& far_name)
      : near_name_(std::move(near_name)), system_(MakeMachinePortSystem("", "")) {
    far_.OpenDevice(far_name);
    EXPECT_EQ(far_.LastError(), 0) << far_name;
    far_.SetLineFormat(115200, 8, 'N', 1, false, false);
    EXPECT_EQ(far_.LastError(), 0) << far_name;
  }

  PortSystem& System() override { return *system_; }
  const std::string& NearName() const override { return near_name_; }
  std::string NearPath() const override { return "\\\\.\\" + near_name_; }
  void Send(std::span<const uint8_t> bytes) override {
    far_.WriteBytes(bytes);
    EXPECT_EQ(far_.LastError(), 0) << "the far end wrote " << bytes.size() << " bytes";
  }
  std::vector<uint8_t> Receive(size_t count, int timeout_ms) override {
    return ReceiveFrom(far_, count, timeout_ms);
  }

 private:
  std::string near_name_;
  std::unique_ptr<PortSystem> system_;
  Win32SerialPort far_;
};

}  // namespace

std::unique_ptr<LineEnds> MakeLineEnds(std::string* missing) {
  const char* pair = std::getenv("GRIS_COM_PAIR");
  const std::string names = pair != nullptr ? pair : "";
  const size_t comma = names.find(',');
  if (comma == std::string::npos) {
    *missing = "needs the COM ports of run_over_com_ports.py";
    return nullptr;
  }
  return std::make_unique<ComPortLineEnds>(names.substr(0, comma), names.substr(comma + 1));
}

}  // namespace gris
