#pragma once

#include <memory>
#include <string>

namespace gris {

// A text made once and then only read, handed on by pointer: a reception's JSON
// row, an event, a picture file. The command loop makes it, the history, the event
// ring and every client of the live view share it, and the last to let go frees it.
using SharedText = std::shared_ptr<const std::string>;

}  // namespace gris
