#pragma once

#include <cstdint>

#include "core/clock.h"

namespace gris {

// Time that moves only when the test moves it.
class FakeClock : public Clock {
 public:
  int64_t now_ms = 0;
  int64_t NowMs() override { return now_ms; }
};

}  // namespace gris
