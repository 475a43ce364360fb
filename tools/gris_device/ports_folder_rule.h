#pragma once

#include <string>

namespace gris::device {

// Where --link may make the ports folder beside a program. A user expects one in a
// folder of their own (a build folder, ~/.config/gris), never among the system's
// programs: an installed gris is given its ports folder with --ports instead. So
// none is made when the program's folder, links resolved, is one of the system's
// program folders (/bin, /sbin, /usr/bin, /usr/sbin, /usr/local/bin,
// /usr/local/sbin, /usr/games, /usr/local/games), or lies in /usr/lib,
// /usr/libexec, /usr/local/lib, /usr/local/libexec, /lib, /lib64, /etc or /opt,
// or is a folder the user may not write in. A ports folder already there is
// always used.
//
// The reason, naming --link DIR/gris in a folder of the user's, why no ports folder
// may be made in `resolved_folder`; "" when one may.
std::string PortsFolderRefusal(const std::string& resolved_folder, bool writable);

}  // namespace gris::device
