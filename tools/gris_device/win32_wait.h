#pragma once

#include <windows.h>

// The Windows side's waits: every one includes the interrupt's event.

namespace gris::device {

// Signalled once a stop request arrived (win32_interrupt.cc).
HANDLE InterruptEvent();

}  // namespace gris::device
