#pragma once

#include <chrono>
#include <string>

namespace gris {

// The instant in ISO 8601 UTC with milliseconds, "2026-12-15T08:41:02.123Z": what the
// recording writes in its files. The milliseconds are truncated (towards the past),
// never rounded; the local time zone plays no part.
std::string IsoUtcMillis(std::chrono::system_clock::time_point t);

// The name of a session folder started at `start`: its UTC second with "-" for ":",
// "2026-12-15T08-41-02Z", a name every file system accepts.
std::string SessionFolderName(std::chrono::system_clock::time_point start);

}  // namespace gris
