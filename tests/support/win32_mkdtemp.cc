/*
 * Gives Windows a mkdtemp that draws random names until CreateDirectoryA makes a new folder, up to
 * 100 times.
 */
#include "support/win32_mkdtemp.h"

#include <windows.h>

#include <cstring>
#include <random>

extern "C" char* mkdtemp(char* pattern) {
  const size_t length = std::strlen(pattern);
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) return nullptr;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // The bounds are inclusive: the array's 37 bytes include the terminating null, so 35 is the
  // index of '9'.
  std::uniform_int_distribution<int> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = length - 6; i < length; ++i) pattern[i] = kLetters[letter(random)];
    if (::CreateDirectoryA(pattern, nullptr)) return pattern;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}
