#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/unique_file.h"

namespace gris {

// The file operations the recording is made of, each either done whole or undone,
// with the system's reason for a failure ("No space left on device") in *error.
// Portable C++ only: std::filesystem for names and folders, unbuffered stdio for
// bytes, so that nothing is held back in a buffer of the library and written later.

// Makes a folder that did not exist: `base`, else base-2, base-3... Two runs started
// in the same second never share one. *made gets the folder made or last tried.
bool MakeNewFolder(const std::filesystem::path& base, std::filesystem::path* made,
                   std::string* error);

// Creates `path` for writing, unbuffered; fails when anything (a link included)
// already has that name, which is then left alone.
UniqueFile CreateNewFile(const std::filesystem::path& path, std::string* error);

// Writes all of `bytes` to the system.
bool WriteAll(std::FILE* file, std::string_view bytes, std::string* error);

// Creates `path` holding `bytes`; on a failure removes what it made (never a file
// that was there before).
bool WriteNewFile(const std::filesystem::path& path, std::string_view bytes,
                  std::string* error);

// Replaces `path` as a whole through a temporary file beside it: a reader sees the
// old file or the new one, never half of one.
bool ReplaceFile(const std::filesystem::path& path, std::string_view bytes, std::string* error);

}  // namespace gris
