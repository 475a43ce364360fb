/*
 * Turns the registry's list of serial ports into port numbers, and those into the names a port
 * system offers. Each listing enumerates the key again and nothing is kept between calls, so a
 * port added since then appears in the next list. Value data is reduced to a number first, and
 * names are rebuilt from the numbers.
 */
#include "link/win32_port_list.h"

#include <windows.h>

#include <iterator>
#include <memory>
#include <string>

#include "core/port_name.h"
#include "link/machine_ports.h"
#include "link/win32_serial_port.h"

namespace gris {
namespace {

// Closes a registry key when it goes.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The port number a SERIALCOMM value's data names, 0 when it names none.
int NumberOfValue(DWORD type, const wchar_t* data, DWORD bytes) {
  if (type != REG_SZ) return 0;
  // The size is in bytes, and registry strings may be stored with or without their terminating
  // null, so trailing nulls are stripped.
  std::wstring text(data, bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  std::string name;
  for (const wchar_t c : text) {
    // Narrowing would drop the high byte and could forge a valid letter: 0x0143 would become 0x43,
    // 'C'.
    if (c > 0x7F) return 0;
    name += static_cast<char>(c);
  }
  return PortNumberOfName(name);
}

}  // namespace

std::set<int> RegisteredPortNumbers() {
  std::set<int> numbers;
  RegistryKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                    key.Out()) != ERROR_SUCCESS) {
    return numbers;  // no serial driver has published a port
  }
  for (DWORD index = 0;; ++index) {
    wchar_t value_name[256];
    // Both lengths are overwritten by the call with the sizes found, so they must be set to full
    // capacity again for each value.
    DWORD name_length = static_cast<DWORD>(std::size(value_name));
    wchar_t data[64];
    DWORD data_bytes = sizeof data;
    DWORD type = 0;
    const LONG status = RegEnumValueW(key.Get(), index, value_name, &name_length, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &data_bytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;  // a value too long to be a port's name
    const int number = NumberOfValue(type, data, data_bytes);
    // The set merges duplicates and keeps numeric order.
    if (number > 0) numbers.insert(number);
  }
  return numbers;
}

std::string Win32PortSystem::ListPortNames() {
  std::string names;
  // Numeric order puts 3 before 10, giving "COM3,COM10", where sorting the names as text would
  // reverse them.
  for (const int number : RegisteredPortNumbers()) {
    if (!names.empty()) names += ',';
    names += PortName(number);
  }
  return names;
}

std::unique_ptr<SerialPort> Win32PortSystem::CreatePort() {
  return std::make_unique<Win32SerialPort>();
}

std::string HowToAddAPort() { return {}; }

std::unique_ptr<PortSystem> MakeMachinePortSystem(const std::string& /*program_path*/,
                                                  const std::string& /*ports_dir*/) {
  return std::make_unique<Win32PortSystem>();
}

}  // namespace gris
