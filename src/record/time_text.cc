#include "record/time_text.h"

#include <cstdio>

namespace gris {
namespace {

// The calendar fields of the UTC second that holds `t`, and the milliseconds past it.
// floor, not a cast, so that an instant before 1970 still falls in its own second.
struct UtcTime {
  int year = 0;
  unsigned month = 0, day = 0;
  int hours = 0, minutes = 0, seconds = 0, millis = 0;
};

UtcTime ToUtc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto millis = floor<milliseconds>(t.time_since_epoch());
  const auto days_since_epoch = floor<days>(millis);
  const year_month_day date{sys_days(days_since_epoch)};
  const hh_mm_ss time_of_day{floor<milliseconds>(millis - days_since_epoch)};
  UtcTime utc;
  utc.year = static_cast<int>(date.year());
  utc.month = static_cast<unsigned>(date.month());
  utc.day = static_cast<unsigned>(date.day());
  utc.hours = static_cast<int>(time_of_day.hours().count());
  utc.minutes = static_cast<int>(time_of_day.minutes().count());
  utc.seconds = static_cast<int>(time_of_day.seconds().count());
  utc.millis = static_cast<int>(time_of_day.subseconds().count());
  return utc;
}

}  // namespace

std::string IsoUtcMillis(std::chrono::system_clock::time_point t) {
  const UtcTime utc = ToUtc(t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", utc.year, utc.month,
                utc.day, utc.hours, utc.minutes, utc.seconds, utc.millis);
  return text;
}

std::string SessionFolderName(std::chrono::system_clock::time_point start) {
  const UtcTime utc = ToUtc(start);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d-%02d-%02dZ", utc.year, utc.month,
                utc.day, utc.hours, utc.minutes, utc.seconds);
  return text;
}

}  // namespace gris
