#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace gris {

// Which parts of an image changed since the presenter last took them: for each band
// of kBandRows rows, the columns from the leftmost to the rightmost pixel changed in
// it since then.
//
// One thread adds (the drawer, once per band of each drawing operation), one thread
// takes (the presenter, before it converts what changed), and neither takes a lock.
// Each band is one 32-bit atomic word holding its span, 0 for a clean band:
// - the drawer stores the operation's pixels first, then widens each band's span
//   with a compare-and-swap, sequentially consistent (which includes release). It
//   always writes, even when the span already covers the new one: the write is what
//   hands the new pixels over, and a span it read may have been taken by the
//   presenter meanwhile.
// - the presenter takes a band by exchanging it with 0, with acquire. An exchange
//   that reads a span written by the drawer sees every pixel stored before that
//   write; an exchange that comes first leaves the drawer's later compare-and-swap
//   to start the band anew, so the next take finds it. No span is ever lost between
//   the two: both sides only ever read-modify-write the word.
// - the presenter skips a band whose plain relaxed load gives 0, which spares it a
//   write to each clean band. That is safe because it takes after reading the
//   image's generation with acquire, and the drawer adds its damage before it
//   publishes the generation: every operation the presenter has seen the generation
//   of has its spans visible to the load; one it has not seen leaves the generation
//   changed, and the presenter looks again.
// - Pending reads the bands sequentially consistent: that is the presenter's half of
//   the wake-up hand-over described in IndexedImage.
// Spans per band rather than a list of rectangles: adding is a fixed amount of work
// with no merging decisions on the drawing thread, the damage of the status lines at
// the bottom never merges with the picture's at the top, and the presenter rebuilds
// few rectangles from the bands cheaply (see Take). Receiving at 4 000 000 baud,
// the rectangles pushed cover a fifth of the area that one box around each paint's
// changes would, and under 2 % of the area of whole-window repaints.
// Bands of 8 rows rather than single rows: each compare-and-swap costs about 10 ns,
// and a line of text (8 rows, erased then written for each progress count) takes 2
// of them instead of 16; the area pushed grows by a few rows at most. A mutex taken
// once per operation would cost two atomic read-modify-writes for every operation,
// most of which (the rows of a picture, the arms of the grid) touch a single band.
class DamageRecord {
 public:
  static constexpr int kBandRows = 8;

  // Edges included.
  struct Rect {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool operator==(const Rect&) const = default;
  };

  // Drawer side, while no presenter takes: an image of `height` rows, all clean.
  // Columns run from 0 to 65534.
  void Reset(int height) {
    height_ = height;
    bands_ = (height + kBandRows - 1) / kBandRows;
    words_ = bands_ > 0 ? std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(bands_))
                        : nullptr;
    for (int band = 0; band < bands_; ++band) Word(band).store(0, std::memory_order_relaxed);
    gathered_.assign(static_cast<size_t>(bands_), 0);
    first_gathered_ = bands_;
    last_gathered_ = -1;
  }

  // Drawer side, after the pixels are stored: columns left to right of rows top to
  // bottom changed. Every edge must lie inside the image; an empty box adds nothing.
  void Add(int left, int top, int right, int bottom) {
    if (left > right || top > bottom) return;
    const uint32_t span = Pack(left, right);
    for (int band = top / kBandRows; band <= bottom / kBandRows; ++band) AddSpan(band, span);
  }

  // Drawer side: the same as Add, but only noted on the drawer's side, for Publish
  // to hand over later. A drawing made of many operations (a picture is a row at a
  // time) then costs one compare-and-swap per band instead of one per operation,
  // each of which waits for every pixel stored before it to reach memory.
  void Gather(int left, int top, int right, int bottom) {
    if (left > right || top > bottom) return;
    const uint32_t span = Pack(left, right);
    const int first = top / kBandRows, last = bottom / kBandRows;
    for (int band = first; band <= last; ++band) {
      uint32_t& gathered = gathered_[static_cast<size_t>(band)];
      gathered = Union(gathered, span);
    }
    first_gathered_ = std::min(first_gathered_, first);
    last_gathered_ = std::max(last_gathered_, last);
  }
  // Drawer side: adds what Gather noted since the last Publish, as Add would.
  // Returns whether there was anything.
  bool Publish() {
    if (first_gathered_ > last_gathered_) return false;
    for (int band = first_gathered_; band <= last_gathered_; ++band) {
      uint32_t& gathered = gathered_[static_cast<size_t>(band)];
      if (gathered == 0) continue;
      AddSpan(band, gathered);
      gathered = 0;
    }
    first_gathered_ = bands_;
    last_gathered_ = -1;
    return true;
  }

  // Presenter side: whether any band is changed and not yet taken.
  bool Pending() const {
    for (int band = 0; band < bands_; ++band) {
      if (Word(band).load(std::memory_order_seq_cst) != 0) return true;
    }
    return false;
  }

  // Presenter side, after reading the image's generation: takes every changed band,
  // leaving it clean, and gives them as rectangles, replacing `rects`. Consecutive
  // changed bands make one rectangle as wide as the widest of them: the drawing comes
  // in blocks (the picture, a line of text), and each rectangle is one request to
  // the display.
  void Take(std::vector<Rect>* rects) {
    rects->clear();
    for (int band = 0; band < bands_; ++band) {
      std::atomic<uint32_t>& word = Word(band);
      if (word.load(std::memory_order_relaxed) == 0) continue;
      const uint32_t span = word.exchange(0, std::memory_order_acquire);
      if (span == 0) continue;
      const int left = static_cast<int>(span & 0xFFFF);
      const int right = static_cast<int>(span >> 16) - 1;
      const int top = band * kBandRows;
      const int bottom = std::min(top + kBandRows, height_) - 1;
      if (!rects->empty() && rects->back().bottom == top - 1) {
        Rect& last = rects->back();
        last.left = std::min(last.left, left);
        last.right = std::max(last.right, right);
        last.bottom = bottom;
      } else {
        rects->push_back(Rect{left, top, right, bottom});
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
  std::atomic<uint32_t>& Word(int band) const { return words_[static_cast<size_t>(band)]; }
  void AddSpan(int band, uint32_t span) {
    std::atomic<uint32_t>& word = Word(band);
    uint32_t old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, Union(old, span), std::memory_order_seq_cst,
                                       std::memory_order_relaxed)) {
    }
  }

  int height_ = 0;
  int bands_ = 0;
  std::unique_ptr<std::atomic<uint32_t>[]> words_;
  // The drawer's own: spans gathered and not yet published, and the bands between
  // which they lie (first > last when there are none).
  std::vector<uint32_t> gathered_;
  int first_gathered_ = 0;
  int last_gathered_ = -1;
};

}  // namespace gris
