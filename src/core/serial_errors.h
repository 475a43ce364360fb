#pragma once

#include <cerrno>

namespace gris {

// The LastError of a port whose opening found the terminal of a session (a shell's
// or a login's, its controlling terminal) where a device was expected: such a
// terminal is left alone, as its bytes are someone's keystrokes. errno has no value
// of its own for this; EISCONN, "already connected", is never what opening a
// terminal gives, so it is mistaken for no other failure.
inline constexpr int kSessionTerminalError = EISCONN;

}  // namespace gris
