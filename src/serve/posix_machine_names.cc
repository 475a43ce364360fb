/*
 * Reads the host name, then the interface addresses; if either call fails, its part stays empty
 * and the other is still returned.
 */
#include "serve/machine_names.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <array>
#include <climits>

#include "core/unique_resource.h"
#include "serve/interface_address.h"

namespace gris {
namespace {

struct InterfaceListTraits {
  using Value = ifaddrs*;
  static constexpr Value kNone = nullptr;
  static bool Valid(Value list) { return list != nullptr; }
  static void Close(Value list) { freeifaddrs(list); }
};

}  // namespace

MachineNames ReadMachineNames() {
  MachineNames names;
  // Zero-filled, with its last byte withheld from gethostname, so the text ends in a null even if
  // the name is cut.
  std::array<char, HOST_NAME_MAX + 1> host{};
  if (gethostname(host.data(), host.size() - 1) == 0) {
    names.host_name = host.data();
    // A name set with its domain is the full one; the machine is also its first label.
    if (const size_t dot = names.host_name.find('.'); dot != std::string::npos) {
      // Copied before the cut below: "lab.example.org" becomes full_name, and host_name keeps
      // "lab".
      names.full_name = names.host_name;
      names.host_name.resize(dot);
    }
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return names;
  // Frees the list on return, after the loop has copied out the texts it needs.
  const UniqueResource<InterfaceListTraits> owned(list);
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    std::string text = InterfaceAddressText(entry->ifa_addr);
    if (!text.empty()) names.addresses.push_back(std::move(text));
  }
  return names;
}

}  // namespace gris
