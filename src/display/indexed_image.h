#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "display/damage_record.h"

namespace gris {

// The picture a window shows: one byte a pixel, indexing a 256-entry palette.
//
// One thread draws (the program's), one thread reads (the window's presenter), and
// one mutex guards the pixels, the palette and the record of what changed:
// - the drawer holds it from BeginBatch to the matching EndBatch, around one drawing
//   operation or a batch of them, and writes pixels only while it holds it. It may
//   read pixels at any time, as it is the only writer.
// - the presenter holds it while it copies out what changed (CopyChanges), so it
//   never sees an operation half done, and everything drawn before a batch ended is
//   in the damage it takes. It converts its copy after letting go, so the drawer
//   waits for a copy of bytes at most.
// - the presenter is woken at most once between two of its looks: EndBatch asks for
//   a wake-up only when the presenter has looked (BeginLook) since the last one.
class IndexedImage {
 public:
  // Packed palette entry: red << 16 | green << 8 | blue.
  using Rgb = uint32_t;
  using Rect = DamageRecord::Rect;

  // While no presenter reads: sets the size, clears to index 0 and loads the grey
  // ramp (entry i is grey level i) until a palette is set. Nothing is damaged: a new
  // window paints itself whole when it is first shown.
  void Reset(int width, int height) {
    width_ = width;
    height_ = height;
    damage_.Reset(height);
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    taken_.assign(pixels_.size(), 0);
    for (int i = 0; i < 256; ++i) {
      const auto level = static_cast<Rgb>(i);
      SetPaletteEntry(i, level << 16 | level << 8 | level);
    }
  }

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Drawer side; (x, y) must lie inside the image, and writes need the lock held
  // (between BeginBatch and EndBatch).
  uint8_t At(int x, int y) const { return pixels_[Index(x, y)]; }
  void Store(int x, int y, uint8_t index) { pixels_[Index(x, y)] = index; }
  void Xor(int x, int y, uint8_t index) { pixels_[Index(x, y)] ^= index; }
  // Reads `count` pixels of row y from x on into out[0] to out[count - 1].
  void ReadRow(int x, int y, int count, uint8_t* out) const {
    if (count > 0) std::memcpy(out, &pixels_[Index(x, y)], static_cast<size_t>(count));
  }
  // Fills `count` pixels of row y from x on.
  void FillRow(int x, int y, int count, uint8_t index) {
    if (count > 0) std::memset(&pixels_[Index(x, y)], index, static_cast<size_t>(count));
  }
  // Copies `count` indices from `indices` into row y from x on.
  void CopyRow(int x, int y, int count, const uint8_t* indices) {
    if (count > 0) std::memcpy(&pixels_[Index(x, y)], indices, static_cast<size_t>(count));
  }
  // Stores `index` at the pixels of row y from x to x + 7 whose bit is set in
  // `bits`, bit 7 for x: one row of a glyph.
  void StoreBits(int x, int y, uint8_t bits, uint8_t index) {
    uint8_t* row = &pixels_[Index(x, y)];
    uint64_t lit = kGlyphRowMasks[bits];
    if constexpr (std::endian::native == std::endian::big) lit = __builtin_bswap64(lit);
    uint64_t cells;
    std::memcpy(&cells, row, sizeof cells);
    cells = (cells & ~lit) | (uint64_t{index} * 0x0101010101010101u & lit);
    std::memcpy(row, &cells, sizeof cells);
  }
  void XorRow(int x, int y, int count, uint8_t index) {
    uint8_t* row = &pixels_[Index(x, y)];
    for (int i = 0; i < count; ++i) row[i] ^= index;
  }
  void SetPaletteEntry(int index, Rgb rgb) { palette_[static_cast<size_t>(index)] = rgb; }
  Rgb PaletteEntry(int index) const { return palette_[static_cast<size_t>(index)]; }

  // Drawer side: takes the lock, for the operations up to the matching EndBatch,
  // which are handed to the presenter together when it ends (batches nest). Never
  // wait for the presenter in between: it needs the lock to look.
  void BeginBatch() {
    if (batch_depth_++ == 0) mutex_.lock();
  }
  // Drawer side, inside a batch, after an operation that changed something: the
  // columns left to right of rows top to bottom hold everything it changed (edges
  // included and inside the image).
  void MarkChanged(int left, int top, int right, int bottom) {
    damage_.Add(left, top, right, bottom);
    changed_in_batch_ = true;
  }
  // Ends a batch; at the outermost, releases the lock. Returns true when the batch
  // changed something and the presenter should be woken.
  bool EndBatch() {
    if (batch_depth_ == 0 || --batch_depth_ > 0) return false;
    bool wake = false;
    if (changed_in_batch_) {
      changed_in_batch_ = false;
      ++generation_;
      wake = !notified_;
      notified_ = true;
    }
    mutex_.unlock();
    return wake;
  }

  // Presenter side, when it has nothing left to paint: the next batch that changes
  // something wakes it again. Gives the generation to compare with the one shown.
  uint64_t BeginLook() {
    std::lock_guard lock(mutex_);
    notified_ = false;
    return generation_;
  }
  // Counts the batches that changed something: the image shown is up to date when
  // its generation is this one. Takes the lock: the drawer asks outside a batch.
  uint64_t Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
  }
  // Presenter side: takes what changed since the last take (all the image when
  // `whole`) as rectangles (edges included) replacing `rects`, at most `most_rects`
  // of them (more become their bounding box), and converts those areas through the
  // palette into `out`, a 32-bit pixel a pixel, `pitch` bytes a row, the image's
  // size. Gives the generation copied.
  uint64_t CopyChanges(bool whole, size_t most_rects, std::vector<Rect>* rects, uint32_t* out,
                       ptrdiff_t pitch) {
    uint64_t generation;
    std::array<Rgb, 256> palette;
    {
      std::lock_guard lock(mutex_);
      TakeRects(whole, most_rects, rects);
      for (const Rect& rect : *rects) {
        const auto count = static_cast<size_t>(rect.right - rect.left + 1);
        for (int y = rect.top; y <= rect.bottom; ++y) {
          std::memcpy(&taken_[Index(rect.left, y)], &pixels_[Index(rect.left, y)], count);
        }
      }
      palette = palette_;
      generation = copied_ = generation_;
    }
    auto* bytes = reinterpret_cast<std::byte*>(out);
    for (const Rect& rect : *rects) {
      for (int y = rect.top; y <= rect.bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bytes + static_cast<ptrdiff_t>(y) * pitch);
        const uint8_t* from = &taken_[Index(rect.left, y)];
        for (int x = rect.left; x <= rect.right; ++x) row[x] = palette[*from++];
      }
    }
    return generation;
  }
  // Presenter side, for a window that shows the indices through a colour table of
  // its own (an 8-bit bitmap): takes what changed as CopyChanges does, copies those
  // areas' indices as they are into `out`, a byte a pixel, `pitch` bytes a row, the
  // image's size, and the palette into `palette`. Gives the generation copied.
  uint64_t CopyIndices(bool whole, size_t most_rects, std::vector<Rect>* rects, uint8_t* out,
                       ptrdiff_t pitch, std::array<Rgb, 256>* palette) {
    std::lock_guard lock(mutex_);
    TakeRects(whole, most_rects, rects);
    for (const Rect& rect : *rects) {
      const auto count = static_cast<size_t>(rect.right - rect.left + 1);
      for (int y = rect.top; y <= rect.bottom; ++y) {
        std::memcpy(out + static_cast<ptrdiff_t>(y) * pitch + rect.left,
                    &pixels_[Index(rect.left, y)], count);
      }
    }
    *palette = palette_;
    return copied_ = generation_;
  }
  // The generation the presenter last copied: everything drawn up to it is on its
  // way to the screen. Takes the lock: the drawer asks outside a batch.
  uint64_t Copied() const {
    std::lock_guard lock(mutex_);
    return copied_;
  }

 private:
  // For each glyph row (bit 7 the leftmost pixel), the bytes of eight pixels in
  // memory order that it lights, as a little-endian word.
  static constexpr std::array<uint64_t, 256> kGlyphRowMasks = [] {
    std::array<uint64_t, 256> masks{};
    for (unsigned bits = 0; bits < 256; ++bits) {
      for (unsigned column = 0; column < 8; ++column) {
        if ((bits & (0x80u >> column)) != 0) masks[bits] |= uint64_t{0xFF} << (8 * column);
      }
    }
    return masks;
  }();

  // Under the lock: takes the damage (all the image when `whole`) as at most
  // `most_rects` rectangles, more becoming their bounding box.
  void TakeRects(bool whole, size_t most_rects, std::vector<Rect>* rects) {
    damage_.Take(rects);
    if (whole) {
      rects->assign(1, Rect{0, 0, width_ - 1, height_ - 1});
    } else if (rects->size() > most_rects) {
      Rect box = rects->front();
      for (const Rect& rect : *rects) {
        box.left = std::min(box.left, rect.left);
        box.right = std::max(box.right, rect.right);
        box.bottom = rect.bottom;
      }
      rects->assign(1, box);
    }
  }

  size_t Index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
  std::array<Rgb, 256> palette_{};
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  DamageRecord damage_;
  uint64_t generation_ = 0;
  uint64_t copied_ = 0;
  bool notified_ = false;  // a wake-up asked since the presenter last looked
  // The presenter's own: the pixels it copied out, converted after the lock.
  std::vector<uint8_t> taken_;
  // The drawer's own.
  int batch_depth_ = 0;
  bool changed_in_batch_ = false;
};

}  // namespace gris
