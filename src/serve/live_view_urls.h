#pragma once

#include <string>
#include <vector>

#include "serve/host_check.h"
#include "serve/machine_names.h"

namespace gris {

// The URLs of the live view to tell its user, each one it answers to ("http://
// myhost:8080/"). On one address, that address's. On every interface, where its
// own address is no place to go: the machine's name (the full one when known), then
// each address of the machine that another reaches it by, IPv4 first (IPv4 only on
// 0.0.0.0, both on ::); loopback left out, IPv6 link-local too unless nothing else
// is left, as those need their zone ("%25eth0" in a URL). The loopback address when
// the machine has neither name nor address.
std::vector<std::string> LiveViewUrls(const ServedHost& served, const MachineNames& machine);

}  // namespace gris
