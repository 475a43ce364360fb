#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/win32_unique_handle.h"

// What both programs need of a Win32 serial port: its opening for this process
// alone, its line format in a DCB, DTR and RTS, its read timeouts, and what a
// Win32 error code means in the errno terms the rest of the program speaks.

namespace gris {

// The path CreateFile takes for a port name: "\\.\COM12" for "COM12" (the device
// namespace, through which COM10 and above open too). A name with a "\" or a "/"
// is a device path already and is taken as it is; "" for any other name.
std::string Win32DevicePath(std::string_view name);

// A line's speed and frame format, and its flow control.
struct SerialLineFormat {
  int32_t baud_rate = 9600;
  int data_bits = 8;   // 5 to 8
  char parity = 'N';   // 'N', 'E' or 'O'
  int stop_bits = 1;   // 1 or 2
  bool xon_xoff = false;
  bool rts_cts = false;
};

// Writes the whole format into *dcb, a DCB read from the driver: every field of
// the line's format and flow control is set (a DCB taken from the driver may carry
// XON/XOFF, which would swallow the bytes 17 and 19 of a picture), binary mode,
// DTR on, RTS on unless it is the handshake line; only the driver's XON/XOFF
// thresholds are kept.
void FillLineFormat(const SerialLineFormat& format, DCB* dcb);

// Sets the line's format and reads back what the driver took into *taken. False
// with GetLastError set when the driver refuses it.
bool SetLineFormat(HANDLE port, const SerialLineFormat& format, DCB* taken);

// True when the driver's DCB carries the frame format and flow control asked for
// (the speed, which a driver may round, is not compared).
bool FrameFormatTaken(const SerialLineFormat& asked, const DCB& taken);

// Asserts (on) or drops DTR and RTS. A driver without modem lines refuses with
// ERROR_NOT_SUPPORTED, which is no failure: the line simply has no such wires.
// False with GetLastError set on any other refusal.
bool SetDtrAndRts(HANDLE port, bool on);

// Read timeouts: timeout_ms 0 makes a read give at once what has arrived, none
// included; above 0 a read waits up to timeout_ms for the bytes it asks (and
// returns as soon as they are there). Writes give up after write_timeout_ms
// without room, handing back how many bytes went. False with GetLastError set.
bool SetReadTimeout(HANDLE port, int timeout_ms, int write_timeout_ms);

// An open serial port and this program's claim on its name.
struct SerialDevice {
  // A named mutex whose existence says that a program of this family has the
  // port open: Windows keeps a COM port to one opener, but Wine lets a second
  // CreateFile share it. Declared first, so that it goes after the port.
  UniqueHandle claim;
  UniqueHandle port;
};

// Opens the port at `path` (Win32DevicePath) for this process alone: a COM port
// is exclusive by nature, and the claim keeps it so for these programs where a
// driver does not. Then sets the line raw 8N1 at baud_rate (0: the speed stays
// as it is) without flow control, asserts DTR and RTS, empties both buffers and
// makes reads give at once what has arrived. True with the port in *device.
//
// False on any failure, with *device left closed (EBUSY when another holds the
// claim), *error an errno value
// (ErrnoOfWin32Error; ENOTTY when the file opened is no serial port, EINVAL when
// the line cannot take the speed) and *step naming what could not be done
// ("the device is in use", "not a serial device"...).
bool OpenSerialDevice(const std::string& path, int32_t baud_rate, SerialDevice* device,
                      int* error, std::string* step);

// The errno value the program's logic expects for a Win32 error code:
//   ENOENT  the port does not exist (file or path not found, a bad name);
//   EBUSY   another program holds it (Windows says "access denied" for an open
//           COM port, as there is no permission to lack);
//   EINVAL  a parameter the driver refuses (a speed, a format);
//   EIO     the device went away or failed (not ready, removed, a failed command);
//   ETIMEDOUT, EBADF, ENOMEM as their names say; EIO for anything else.
int ErrnoOfWin32Error(DWORD code);

// The system's own wording of a Win32 error code, on one line.
std::string Win32ErrorText(DWORD code);

}  // namespace gris
