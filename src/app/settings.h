#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/settings.h"

namespace gris {

// The path without its last "." and everything after it (the last "." of the
// whole path, even inside a folder name); the path unchanged when it has none.
std::string StripExtension(std::string_view path);

// The text with every space removed and the letters a to z made capitals.
std::string NormaliseWord(std::string_view text);

// The characters strictly between the first and the last double quote, or the
// empty text when there are fewer than two.
std::string UnquoteText(std::string_view text);

// Reads a settings number, already through NormaliseWord: tabs, one optional
// sign, an optional base mark ("$", "X", "0X" base 16, "%" base 2, "&" base 8),
// then only digits of the base (0-9, A-F) to the end, at least one. The magnitude
// may reach 2147483647 in base 10 (2147483648 after "-") and 4294967295 in the
// other bases; the result is that magnitude, negated after "-", as a 32-bit
// two's-complement value. Text that breaks any of this gives 0.
int32_t ReadSignedNumber(std::string_view text);
// The same for the unsigned IMAGE field: a "-" gives 0 and the magnitude may
// reach 4294967295 in every base.
uint32_t ReadUnsignedNumber(std::string_view text);

// The base path of the settings file: the program's path cut to 255 characters,
// without its extension. The settings file is this path followed by ".ini".
std::string BasePathOf(std::string_view program_path);

// Applies one line of the settings file (at most 255 characters, without its
// line end): drops the comment from the first "#", splits at the first "=", and
// when the key is one of the five, sets its field and writes its echo line.
// Any other line is passed over without a word.
void ApplySettingsLine(std::string_view line, Settings* settings, Console& console);

// The settings file of a program: `base_path` (BasePathOf) followed by ".ini".
std::string SettingsFileName(std::string_view base_path);

// What became of a settings file looked for.
enum class SettingsFileState { kRead, kAbsent, kUnreadable };

// Sets the defaults, writes the header lines, reads SettingsFileName(base_path)
// when it can be opened, and writes one echo line for each recognised key. A file
// that cannot be opened or read (missing, a folder, a FIFO or a device, no
// permission) leaves the defaults and writes only the header lines.
void ReadSettings(std::string_view base_path, Settings* settings, Console& console);
// The same for a settings file named in full, telling what became of it; when it
// was not read, *reason (if given) holds why, in the system's words or "not a
// regular file".
SettingsFileState ReadSettingsFile(const std::string& file_name, Settings* settings,
                                   Console& console, std::string* reason = nullptr);

// The same for a settings file named by the user, which must be there: false with
// the reason in *error (the system's words, or "not a regular file"), and nothing
// written, when it is not a regular file, or a link to one, that opens. Does not
// wait on a FIFO.
bool ReadSettingsFileIfThere(const std::string& file_name, Settings* settings, Console& console,
                             std::string* error);
}  // namespace gris
