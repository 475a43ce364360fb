#include "record/time_text.h"

#include <time.h>

#include <cstdio>

namespace gris {
namespace {

// The calendar fields of the UTC second that holds `t`, and the milliseconds past it.
// floor, not a cast, so that an instant before 1970 still falls in its own second.
struct UtcTime {
  struct tm fields {};
  int millis = 0;
};

UtcTime ToUtc(std::chrono::system_clock::time_point t) {
  using std::chrono::floor;
  const auto millis = floor<std::chrono::milliseconds>(t.time_since_epoch());
  const auto seconds = floor<std::chrono::seconds>(millis);
  UtcTime utc;
  utc.millis = static_cast<int>((millis - seconds).count());
  const time_t since_epoch = static_cast<time_t>(seconds.count());
  // A system_clock time point spans a few hundred years around 1970, which a 64-bit
  // time_t always converts; gmtime_r cannot fail here.
  ::gmtime_r(&since_epoch, &utc.fields);
  return utc;
}

}  // namespace

std::string IsoUtcMillis(std::chrono::system_clock::time_point t) {
  const UtcTime utc = ToUtc(t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                utc.fields.tm_year + 1900, utc.fields.tm_mon + 1, utc.fields.tm_mday,
                utc.fields.tm_hour, utc.fields.tm_min, utc.fields.tm_sec, utc.millis);
  return text;
}

std::string SessionFolderName(std::chrono::system_clock::time_point start) {
  const UtcTime utc = ToUtc(start);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d-%02d-%02dZ",
                utc.fields.tm_year + 1900, utc.fields.tm_mon + 1, utc.fields.tm_mday,
                utc.fields.tm_hour, utc.fields.tm_min, utc.fields.tm_sec);
  return text;
}

}  // namespace gris
