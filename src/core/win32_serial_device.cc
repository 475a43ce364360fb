#include "core/win32_serial_device.h"

#include <cerrno>

#include "core/port_name.h"

namespace gris {
namespace {

// The driver's own queues, asked large so that a whole picture fits while the
// program draws the previous one; a driver may keep its own sizes.
constexpr DWORD kQueueBytes = 65536;
// How long a write waits for room in a full output queue before giving up.
constexpr int kWriteTimeoutMs = 5000;

// Closes what was opened and names the failed step, with the error as errno.
bool Refuse(SerialDevice* device, int errno_value, const char* step_text, int* error,
            std::string* step) {
  device->port.Reset();
  device->claim.Reset();
  *error = errno_value;
  *step = step_text;
  return false;
}

bool Refuse(SerialDevice* device, DWORD code, const char* step_text, int* error,
            std::string* step) {
  return Refuse(device, ErrnoOfWin32Error(code), step_text, error, step);
}

// The claim's name: the device path in capitals, without the characters a
// mutex's name may not hold, in the session's namespace ("\\.\COM3" and
// "COM3" give the same).
std::string ClaimName(const std::string& path) {
  std::string name = "Local\\gris-serial-port-";
  for (const char c : path) {
    name += c == '\\' || c == '/' ? '_' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return name;
}

// Takes the claim on the port at `path`; false with the reason as errno.
bool Claim(const std::string& path, UniqueHandle* claim, int* error) {
  claim->Reset(CreateMutexA(nullptr, FALSE, ClaimName(path).c_str()));
  if (!claim->Valid()) {
    *error = ErrnoOfWin32Error(GetLastError());
    return false;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    claim->Reset();
    *error = EBUSY;
    return false;
  }
  return true;
}

}  // namespace

std::string Win32DevicePath(std::string_view name) {
  if (name.find_first_of("\\/") != std::string_view::npos) return std::string(name);
  if (PortNumberOfName(name) == 0) return {};
  return "\\\\.\\" + std::string(name);
}

void FillLineFormat(const SerialLineFormat& format, DCB* dcb) {
  dcb->DCBlength = sizeof(DCB);
  dcb->BaudRate = static_cast<DWORD>(format.baud_rate);
  dcb->ByteSize = static_cast<BYTE>(format.data_bits);
  dcb->Parity = format.parity == 'E' ? EVENPARITY : format.parity == 'O' ? ODDPARITY : NOPARITY;
  dcb->StopBits = format.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb->fBinary = TRUE;
  dcb->fParity = format.parity != 'N';
  dcb->fOutxCtsFlow = format.rts_cts;
  dcb->fOutxDsrFlow = FALSE;
  dcb->fDtrControl = DTR_CONTROL_ENABLE;
  dcb->fDsrSensitivity = FALSE;
  dcb->fTXContinueOnXoff = TRUE;
  dcb->fOutX = format.xon_xoff;
  dcb->fInX = format.xon_xoff;
  dcb->fErrorChar = FALSE;
  dcb->fNull = FALSE;
  dcb->fRtsControl = format.rts_cts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  dcb->fAbortOnError = FALSE;
  dcb->XonChar = 17;
  dcb->XoffChar = 19;
  // XonLim and XoffLim stay the driver's: they must fit the queue it really has,
  // which may be smaller than the one asked of SetupComm.
}

bool SetLineFormat(HANDLE port, const SerialLineFormat& format, DCB* taken) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb)) return false;
  FillLineFormat(format, &dcb);
  if (!SetCommState(port, &dcb)) return false;
  *taken = DCB{};
  taken->DCBlength = sizeof(DCB);
  return GetCommState(port, taken) != 0;
}

bool FrameFormatTaken(const SerialLineFormat& asked, const DCB& taken) {
  DCB wanted{};
  FillLineFormat(asked, &wanted);
  // The handshake's input half (RTS) is not compared when asked: a driver may
  // report it as plainly asserted (Wine's does), its output half (CTS) being the
  // one read back faithfully.
  const bool handshake = taken.fRtsControl == RTS_CONTROL_HANDSHAKE;
  return taken.ByteSize == wanted.ByteSize && taken.Parity == wanted.Parity &&
         taken.StopBits == wanted.StopBits && bool(taken.fOutX) == asked.xon_xoff &&
         bool(taken.fInX) == asked.xon_xoff && bool(taken.fOutxCtsFlow) == asked.rts_cts &&
         (asked.rts_cts || !handshake) && !taken.fOutxDsrFlow && !taken.fDsrSensitivity;
}

bool SetDtrAndRts(HANDLE port, bool on) {
  for (const DWORD function : {on ? DWORD{SETDTR} : DWORD{CLRDTR},
                               on ? DWORD{SETRTS} : DWORD{CLRRTS}}) {
    if (!EscapeCommFunction(port, function) && GetLastError() != ERROR_NOT_SUPPORTED) {
      return false;
    }
  }
  return true;
}

bool SetReadTimeout(HANDLE port, int timeout_ms, int write_timeout_ms) {
  // MAXDWORD, 0, 0 is the documented "return at once with what is there". A wait
  // is a total timeout alone: the reads that wait ask for as many bytes as they
  // need, and return as soon as those are there. Interval timeouts with MAXDWORD
  // multipliers (return on the first byte) are avoided: some drivers (Wine's
  // among them) wait the whole total timeout then.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = timeout_ms > 0 ? 0 : MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = timeout_ms > 0 ? static_cast<DWORD>(timeout_ms) : 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(write_timeout_ms);
  return SetCommTimeouts(port, &timeouts) != 0;
}

bool OpenSerialDevice(const std::string& path, int32_t baud_rate, SerialDevice* device,
                      int* error, std::string* step) {
  // The claim comes first, so that a refused opening never touches the line of
  // the program that holds the port.
  int claim_error = 0;
  if (!Claim(path, &device->claim, &claim_error)) {
    return Refuse(device, claim_error, "the device is in use", error, step);
  }
  device->port.Reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!device->port.Valid()) {
    const DWORD code = GetLastError();
    return Refuse(device, code,
                  code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
                      ? "the device is in use"
                      : "cannot open the device",
                  error, step);
  }
  const HANDLE handle = device->port.Get();
  DCB current{};
  current.DCBlength = sizeof current;
  if (!GetCommState(handle, &current)) {
    return Refuse(device, ENOTTY, "not a serial device", error, step);
  }
  SetupComm(handle, kQueueBytes, kQueueBytes);  // a request only; drivers may keep theirs
  SerialLineFormat format;
  format.baud_rate = baud_rate > 0 ? baud_rate : static_cast<int32_t>(current.BaudRate);
  DCB taken{};
  if (!SetLineFormat(handle, format, &taken)) {
    return Refuse(device, GetLastError(), "cannot set the line to raw 8N1", error, step);
  }
  if (!SetDtrAndRts(handle, true)) {
    return Refuse(device, GetLastError(), "cannot assert DTR and RTS", error, step);
  }
  if (!PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
    return Refuse(device, GetLastError(), "cannot empty the line", error, step);
  }
  if (!SetReadTimeout(handle, 0, kWriteTimeoutMs)) {
    return Refuse(device, GetLastError(), "cannot set the line's timeouts", error, step);
  }
  return true;
}

int ErrnoOfWin32Error(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EINVAL;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
      return ETIMEDOUT;
    default: return EIO;
  }
}

std::string Win32ErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

}  // namespace gris
