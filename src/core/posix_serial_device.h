#pragma once

#include <cstdint>
#include <string>

#include "core/posix_unique_fd.h"

namespace gris {

// How OpenSerialDevice sets the line besides raw 8N1.
struct RawLineMode {
  // HUPCL: DTR and RTS drop when the device is last closed, even by a process
  // that died without releasing it, so the far end always sees it go. When false
  // the flag stays as the device had it.
  bool drop_lines_on_close = true;
  // VMIN: with 0, a read that finds nothing gives 0 bytes at once; with 1 it fails
  // with EAGAIN, the descriptor being non-blocking.
  int min_read_bytes = 0;
  // The speed to set through SetLineSpeed; 0 leaves the speed as it is.
  int32_t baud_rate = 0;
};

// Opens the terminal device at `path` for this process alone, non-blocking and
// close-on-exec, and sets its line raw: 8 data bits, no parity, one stop bit,
// the receiver on, no modem-status dependence and no flow control; then asserts
// DTR and RTS and empties both buffers. True with the device in *fd.
//
// False on any failure, with *fd left closed, errno as the failing call set it
// (EBUSY when another process holds the device's advisory lock, ENOTTY when the
// file is no terminal, kSessionTerminalError when it is a session's controlling
// terminal, left untouched) and *error naming what could not be done ("the device
// is in use", "not a serial device"...).
bool OpenSerialDevice(const std::string& path, const RawLineMode& mode, UniqueFd* fd,
                      std::string* error);

// Asserts (on) or drops DTR and RTS. A device without modem lines, as a
// pseudo-terminal, refuses the call, which is no failure: the line simply has no
// such wires. False with errno set on any other refusal.
bool SetDtrAndRts(int fd, bool on);

}  // namespace gris
