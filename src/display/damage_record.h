#pragma once

#include <algorithm>
#include <vector>

namespace gris {

// Which parts of an image changed since they were last taken: for each band of
// kBandRows rows, the columns from the leftmost to the rightmost pixel changed in it.
// Not thread-safe: IndexedImage guards it with its lock.
//
// Spans per band rather than one box around everything: the status lines at the
// bottom and the picture at the top change together, and one box would span the
// window between them. Bands of 8 rows, the height of a line of text, keep the
// bookkeeping per operation to a band or two.
class DamageRecord {
 public:
  static constexpr int kBandRows = 8;

  // Edges included.
  struct Rect {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool operator==(const Rect&) const = default;
  };

  // An image of `height` rows, all clean.
  void Reset(int height) {
    height_ = height;
    spans_.assign(static_cast<size_t>((height + kBandRows - 1) / kBandRows), Span{});
    pending_ = false;
  }

  // Columns left to right of rows top to bottom changed. Every edge must lie inside
  // the image; an empty box adds nothing.
  void Add(int left, int top, int right, int bottom) {
    if (left > right || top > bottom) return;
    for (int band = top / kBandRows; band <= bottom / kBandRows; ++band) {
      Span& span = spans_[static_cast<size_t>(band)];
      span.left = std::min(span.left, left);
      span.right = std::max(span.right, right);
    }
    pending_ = true;
  }

  // Whether anything changed since the last Take.
  bool Pending() const { return pending_; }

  // Gives every changed band as rectangles, replacing `rects`, and leaves them clean.
  // Consecutive changed bands make one rectangle as wide as the widest of them: the
  // drawing comes in blocks (the picture, a line of text), and each rectangle is one
  // request to the display.
  void Take(std::vector<Rect>* rects) {
    rects->clear();
    if (!pending_) return;
    for (size_t band = 0; band < spans_.size(); ++band) {
      Span& span = spans_[band];
      if (span.left > span.right) continue;
      const int top = static_cast<int>(band) * kBandRows;
      const int bottom = std::min(top + kBandRows, height_) - 1;
      if (!rects->empty() && rects->back().bottom == top - 1) {
        Rect& last = rects->back();
        last.left = std::min(last.left, span.left);
        last.right = std::max(last.right, span.right);
        last.bottom = bottom;
      } else {
        rects->push_back(Rect{span.left, top, span.right, bottom});
      }
      span = Span{};
    }
    pending_ = false;
  }

 private:
  // Clean when left > right.
  struct Span {
    int left = 1 << 30;
    int right = -1;
  };

  int height_ = 0;
  std::vector<Span> spans_;
  bool pending_ = false;
};

}  // namespace gris
