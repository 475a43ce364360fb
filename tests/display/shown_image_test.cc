// The presenter's choice at each turn, on a real image and virtual time: what the
// pacing answers once the image's drawing is told to it, and when the image's
// wake-up flag is cleared, which decides whether the next drawing wakes the
// presenter.
#include "display/shown_image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace gris {
namespace {

using Action = RepaintPacing::Action;
using std::chrono::milliseconds;

class ShownImageTest : public ::testing::Test {
 protected:
  ShownImageTest() { image_.Reset(4, 3); }

  // A batch that stores a pixel; whether it would wake the presenter.
  bool Draw() {
    image_.BeginBatch();
    image_.Store(1, 1, 9);
    image_.MarkChanged(1, 1, 1, 1);
    return image_.EndBatch();
  }
  // A paint of everything drawn so far, reaching the screen at `at`.
  void Paint(ShownImage& shown, RepaintPacing::Time at) {
    shown.pacing.Painted(at, true);
    shown.shown = image_.Generation();
  }

  IndexedImage image_;
  const RepaintPacing::Time start_{};
};

TEST_F(ShownImageTest, PaintsWhatIsDrawnAndSleepsUntilWokenWhenNothingIs) {
  ShownImage shown(image_);
  std::optional<RepaintPacing::Step> step = shown.NextStep(true, start_);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->action, Action::kPaint) << "a new window paints at once";
  EXPECT_TRUE(shown.pacing.PaintWhole());
  Paint(shown, start_);

  step = shown.NextStep(true, start_ + milliseconds(1));
  ASSERT_TRUE(step);
  EXPECT_EQ(step->action, Action::kIdle) << "nothing drawn since the paint";
  EXPECT_TRUE(Draw()) << "the idle step cleared the wake-up flag";
  EXPECT_FALSE(Draw()) << "one wake-up between two looks";

  step = shown.NextStep(true, start_ + milliseconds(20));
  ASSERT_TRUE(step);
  EXPECT_EQ(step->action, Action::kPaint) << "drawn since the paint, after its turn";
  EXPECT_FALSE(shown.pacing.PaintWhole());
  Paint(shown, start_ + milliseconds(20));
  EXPECT_FALSE(Draw()) << "no look since the last wake-up";
}

TEST_F(ShownImageTest, AClosedWindowSleepsUntilWokenWithoutLooking) {
  ShownImage shown(image_);
  Draw();
  const std::optional<RepaintPacing::Step> step = shown.NextStep(false, start_);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->action, Action::kIdle) << "nothing to paint into";
  EXPECT_FALSE(Draw()) << "the wake-up flag is left as it was";
}

}  // namespace
}  // namespace gris
