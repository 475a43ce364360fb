#include "serve/machine_names.h"

// Winsock before windows.h, which would otherwise bring in its older version.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <vector>

#include "serve/interface_address.h"

namespace gris {
namespace {

// The machine's name of this kind, "" when Windows has none or it is not plain ASCII
// (a host name is letters, digits, dots and hyphens).
std::string ComputerName(COMPUTER_NAME_FORMAT kind) {
  wchar_t name[256] = {};
  DWORD length = sizeof name / sizeof name[0];
  if (!::GetComputerNameExW(kind, name, &length)) return "";
  std::string text;
  for (DWORD i = 0; i < length; ++i) {
    if (name[i] >= 0x80) return "";
    text.push_back(static_cast<char>(name[i]));
  }
  return text;
}

// The adapters' list, in a buffer of the size Windows asks for; empty on failure.
std::vector<unsigned char> AdapterList() {
  constexpr ULONG kFlags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  for (int attempt = 0; attempt < 3; ++attempt) {  // the list may grow meanwhile
    buffer.resize(size);
    const ULONG result = ::GetAdaptersAddresses(
        AF_UNSPEC, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
        &size);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_BUFFER_OVERFLOW) break;
  }
  return {};
}

}  // namespace

MachineNames ReadMachineNames() {
  MachineNames names;
  names.host_name = ComputerName(ComputerNameDnsHostname);
  names.full_name = ComputerName(ComputerNameDnsFullyQualified);
  if (names.full_name == names.host_name) names.full_name.clear();
  std::vector<unsigned char> buffer = AdapterList();
  if (buffer.empty()) return names;
  for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
       adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress;
         unicast != nullptr; unicast = unicast->Next) {
      std::string text = InterfaceAddressText(unicast->Address.lpSockaddr);
      if (!text.empty()) names.addresses.push_back(std::move(text));
    }
  }
  return names;
}

}  // namespace gris
