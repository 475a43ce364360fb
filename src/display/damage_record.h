#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace gris {

// Which parts of an image changed since the presenter last took them: for each row,
// the columns from the leftmost to the rightmost pixel changed in it since then.
//
// One thread adds (the drawer, once per row of each drawing operation), one thread
// takes (the presenter, before it converts what changed), and neither takes a lock.
// Each row is one 32-bit atomic word holding its span, 0 for a clean row:
// - the drawer stores the operation's pixels first, then widens each row's span with
//   a compare-and-swap, sequentially consistent (which includes release). It always
//   writes, even when the span already covers the new one: the write is what hands
//   the new pixels over, and a span it read may have been taken by the presenter
//   meanwhile.
// - the presenter takes a row by exchanging it with 0, with acquire. An exchange that
//   reads a span written by the drawer sees every pixel stored before that write;
//   an exchange that comes first leaves the drawer's later compare-and-swap to
//   start the row anew, so the next take finds it. No span is ever lost between the
//   two: both sides only ever read-modify-write the word.
// - the presenter skips a row whose plain relaxed load gives 0, which spares it a
//   write to each clean row. That is safe because it takes after reading the image's
//   generation with acquire, and the drawer adds its damage before it publishes the
//   generation: every operation the presenter has seen the generation of has its
//   spans visible to the load; one it has not seen leaves the generation changed,
//   and the presenter looks again.
// - Pending reads the rows sequentially consistent: that is the presenter's half of
//   the wake-up hand-over described in IndexedImage.
// Per row rather than a list of rectangles: adding stays a fixed amount of work with
// no merging decisions on the drawing thread, the damage of the status lines at the
// bottom never merges with the picture's at the top, and the presenter rebuilds few
// rectangles from the rows cheaply (see Take). A mutex taken once per operation would
// have done as well for the lines and text, but would cost each PutPixel two atomic
// read-modify-writes instead of one, and could stall the drawer behind a presenter.
class DamageRecord {
 public:
  // Edges included.
  struct Rect {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool operator==(const Rect&) const = default;
  };

  // Drawer side, while no presenter takes: `height` clean rows. Columns run from 0 to
  // 65534.
  void Reset(int height) {
    height_ = height;
    rows_ = height > 0 ? std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(height))
                       : nullptr;
    for (int y = 0; y < height; ++y) Row(y).store(0, std::memory_order_relaxed);
  }

  // Drawer side, after the pixels are stored: columns left to right of rows top to
  // bottom changed. Every edge must lie inside the image; an empty box adds nothing.
  void Add(int left, int top, int right, int bottom) {
    if (left > right || top > bottom) return;
    const uint32_t span = Pack(left, right);
    for (int y = top; y <= bottom; ++y) {
      std::atomic<uint32_t>& row = Row(y);
      uint32_t old = row.load(std::memory_order_relaxed);
      while (!row.compare_exchange_weak(old, Union(old, span), std::memory_order_seq_cst,
                                        std::memory_order_relaxed)) {
      }
    }
  }

  // Presenter side: whether any row is changed and not yet taken.
  bool Pending() const {
    for (int y = 0; y < height_; ++y) {
      if (Row(y).load(std::memory_order_seq_cst) != 0) return true;
    }
    return false;
  }

  // Presenter side, after reading the image's generation: takes every changed row,
  // leaving it clean, and gives them as rectangles, replacing `rects`. Consecutive
  // changed rows make one rectangle as wide as the widest of them: the drawing comes
  // in blocks (the picture, a line of text), and each rectangle is one request to
  // the display.
  void Take(std::vector<Rect>* rects) {
    rects->clear();
    for (int y = 0; y < height_; ++y) {
      std::atomic<uint32_t>& row = Row(y);
      if (row.load(std::memory_order_relaxed) == 0) continue;
      const uint32_t span = row.exchange(0, std::memory_order_acquire);
      if (span == 0) continue;
      const int left = static_cast<int>(span & 0xFFFF);
      const int right = static_cast<int>(span >> 16) - 1;
      if (!rects->empty() && rects->back().bottom == y - 1) {
        Rect& last = rects->back();
        last.left = std::min(last.left, left);
        last.right = std::max(last.right, right);
        last.bottom = y;
      } else {
        rects->push_back(Rect{left, y, right, y});
      }
    }
  }

 private:
  // Left in the low half, right + 1 in the high half, so that no span is 0.
  static uint32_t Pack(int left, int right) {
    return static_cast<uint32_t>(left) | static_cast<uint32_t>(right + 1) << 16;
  }
  static uint32_t Union(uint32_t a, uint32_t b) {
    if (a == 0) return b;
    return std::min(a & 0xFFFF, b & 0xFFFF) | std::max(a >> 16, b >> 16) << 16;
  }
  std::atomic<uint32_t>& Row(int y) const { return rows_[static_cast<size_t>(y)]; }

  int height_ = 0;
  std::unique_ptr<std::atomic<uint32_t>[]> rows_;
};

}  // namespace gris
