#include "app/program_path.h"

#include <windows.h>

#include <vector>

namespace gris {
namespace {

// The program's file as Windows names it, in UTF-16, however long; empty when it
// cannot be had.
std::wstring WideProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return std::wstring(buffer.data(), length);
    if (buffer.size() >= 32768) return {};  // longer than any path Windows makes
    buffer.resize(buffer.size() * 2);
  }
}

// `wide` in the ANSI code page, the form the C library's fopen and std::filesystem
// take narrow names in on Windows; false when a character has no form there.
bool ToAnsiCodePage(const std::wstring& wide, std::string* narrow) {
  if (wide.empty()) return false;
  const int wide_length = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length,
                                           nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return false;
  narrow->assign(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, narrow->data(),
                        length, nullptr, &lossy);
  return !lossy;
}

// The short (8.3) form of `path`, whose names are plain ASCII where the volume
// keeps short names; empty when it has none.
std::wstring ShortPath(const std::wstring& path) {
  const DWORD size = ::GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::vector<wchar_t> buffer(size);
  const DWORD length = ::GetShortPathNameW(path.c_str(), buffer.data(), size);
  if (length == 0 || length >= size) return {};
  return std::wstring(buffer.data(), length);
}

}  // namespace

// A folder whose name the user's code page cannot write (Cyrillic on a Western
// machine) is reached through its short name; the settings file beside the program
// is then found under that name too.
std::string ProgramPath() {
  const std::wstring wide = WideProgramPath();
  std::string narrow;
  if (ToAnsiCodePage(wide, &narrow)) return narrow;
  if (ToAnsiCodePage(ShortPath(wide), &narrow)) return narrow;
  return {};
}

}  // namespace gris
