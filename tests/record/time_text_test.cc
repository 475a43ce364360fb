#include "record/time_text.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace gris {
namespace {

using std::chrono::system_clock;

// An instant given in microseconds since 1970-01-01T00:00:00Z. The seconds below were
// worked out by hand from day counts (and agree with `date -u -d @<seconds>`):
// 2026-12-15 is day 56 * 365 + 14 leap days + 334 + 14 = 20802 since 1970.
system_clock::time_point AtMicros(int64_t micros) {
  return system_clock::time_point(
      std::chrono::duration_cast<system_clock::duration>(std::chrono::microseconds(micros)));
}

constexpr int64_t kSecond = 1000000;
constexpr int64_t kDec15At084102 = 1797324062;   // 20802 * 86400 + 8:41:02
constexpr int64_t kNewYear2027 = 1798761600;     // (20454 + 365) * 86400
constexpr int64_t kLeapDay2024Noon = 1709208000;  // (19723 + 31 + 28) * 86400 + 12 h

struct TimeCase {
  const char* what;
  int64_t micros;
  const char* iso;
  const char* folder;
};

const TimeCase kTimeCases[] = {
    {"the epoch", 0, "1970-01-01T00:00:00.000Z", "1970-01-01T00-00-00Z"},
    {"milliseconds", kDec15At084102 * kSecond + 123000, "2026-12-15T08:41:02.123Z",
     "2026-12-15T08-41-02Z"},
    {"milliseconds truncated, not rounded", kDec15At084102 * kSecond + 123999,
     "2026-12-15T08:41:02.123Z", "2026-12-15T08-41-02Z"},
    {"a second truncated, not rounded", kDec15At084102 * kSecond + 999999,
     "2026-12-15T08:41:02.999Z", "2026-12-15T08-41-02Z"},
    {"just before midnight UTC", kNewYear2027 * kSecond - 1, "2026-12-31T23:59:59.999Z",
     "2026-12-31T23-59-59Z"},
    {"midnight UTC", kNewYear2027 * kSecond, "2027-01-01T00:00:00.000Z",
     "2027-01-01T00-00-00Z"},
    {"just after midnight UTC", kNewYear2027 * kSecond + 1000, "2027-01-01T00:00:00.001Z",
     "2027-01-01T00-00-00Z"},
    {"a leap day", kLeapDay2024Noon * kSecond + 5000, "2024-02-29T12:00:00.005Z",
     "2024-02-29T12-00-00Z"},
    {"before 1970 falls in its own second", -1000, "1969-12-31T23:59:59.999Z",
     "1969-12-31T23-59-59Z"},
};

TEST(TimeText, IsoAndFolderNamesOfFixedInstants) {
  for (const TimeCase& c : kTimeCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsoUtcMillis(AtMicros(c.micros)), c.iso);
    EXPECT_EQ(SessionFolderName(AtMicros(c.micros)), c.folder);
  }
}

// Sets TZ for one test and puts it back after.
class LocalTimeZone {
 public:
  explicit LocalTimeZone(const char* zone) {
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(TimeText, LocalTimeZoneIsNeverUsed) {
  // 5:45 ahead of UTC: local time would move both the hour and the minute, and at
  // 23:59 UTC the date as well.
  LocalTimeZone kathmandu("Asia/Kathmandu");
  EXPECT_EQ(IsoUtcMillis(AtMicros(kNewYear2027 * kSecond - 1)), "2026-12-31T23:59:59.999Z");
  EXPECT_EQ(SessionFolderName(AtMicros(kDec15At084102 * kSecond)), "2026-12-15T08-41-02Z");
}

}  // namespace
}  // namespace gris
