#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "display/damage_record.h"

namespace gris {

// The picture a window shows: one byte a pixel, indexing a 256-entry palette.
//
// One thread draws (the program's), one thread reads (the window's presenter), and
// they never take a lock. Drawing must stay a plain byte store: a full picture at
// scale 4 is a million pixel stores, and a mutex or an atomic read-modify-write
// per pixel would cost tens of milliseconds. So:
// - every pixel and palette entry is written and read through relaxed atomic
//   accesses, which compile to ordinary loads and stores and keep the two threads
//   free of data races;
// - after each drawing operation the drawer adds the area it changed to `damage_`
//   (see DamageRecord: one atomic read-modify-write per band of 8 rows, none per
//   pixel), then bumps `generation_` with a release store (a plain store too, as only
//   the drawer writes it). A presenter that reads a generation with acquire, then
//   takes the damage, finds at least the area of everything drawn before that
//   generation, and sees those pixels; whatever it missed carries a later generation,
//   or is still in the damage record, so it paints again and nothing is lost. It
//   converts only the areas it took, so a changed line of text costs that line, not
//   the window. A picture copied in the middle of an operation may show half of it
//   for one frame; the operation's area is damaged again when it ends, and the next
//   frame completes it.
// - the presenter is woken at most once between two of its looks: the drawer calls
//   the wake-up only when `notified_` is clear, and the presenter clears it when it
//   is about to sleep with nothing left to paint (BeginLook), then looks once more
//   for damage not yet taken. Those two steps and the drawer's own two (its last
//   damage write, then its read of the flag) are sequentially consistent, so at least
//   one side sees the other's write: either the presenter finds the damage and does
//   not sleep, or the drawer finds the flag clear and wakes it. A presenter that is
//   painting at its full rate never clears the flag, and the drawer never wakes it.
class IndexedImage {
 public:
  // Packed palette entry: red << 16 | green << 8 | blue.
  using Rgb = uint32_t;

  // Drawer side, while no presenter reads: sets the size, clears to index 0 and
  // loads the grey ramp (entry i is grey level i) until a palette is set. Nothing is
  // damaged: a new window paints itself whole when it is first shown.
  void Reset(int width, int height) {
    width_ = width;
    height_ = height;
    damage_.Reset(height);
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int i = 0; i < 256; ++i) {
      const auto level = static_cast<Rgb>(i);
      SetPaletteEntry(i, level << 16 | level << 8 | level);
    }
  }

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Drawer side; (x, y) must lie inside the image.
  uint8_t At(int x, int y) const { return pixels_[Index(x, y)]; }
  void Store(int x, int y, uint8_t index) {
    std::atomic_ref<uint8_t>(pixels_[Index(x, y)]).store(index, std::memory_order_relaxed);
  }
  void Xor(int x, int y, uint8_t index) {
    uint8_t& pixel = pixels_[Index(x, y)];
    std::atomic_ref<uint8_t>(pixel).store(pixel ^ index, std::memory_order_relaxed);
  }
  // Fills `count` pixels of row y from x on.
  void FillRow(int x, int y, int count, uint8_t index) {
    uint8_t* pixel = &pixels_[Index(x, y)];
    for (int i = 0; i < count; ++i) {
      std::atomic_ref<uint8_t>(pixel[i]).store(index, std::memory_order_relaxed);
    }
  }
  // Copies `count` indices from `indices` into row y from x on.
  void CopyRow(int x, int y, int count, const uint8_t* indices) {
    uint8_t* pixel = &pixels_[Index(x, y)];
    for (int i = 0; i < count; ++i) {
      std::atomic_ref<uint8_t>(pixel[i]).store(indices[i], std::memory_order_relaxed);
    }
  }
  // Stores `index` at the pixels of row y from x to x + 7 whose bit is set in
  // `bits`, bit 7 for x: one row of a glyph.
  void StoreBits(int x, int y, uint8_t bits, uint8_t index) {
    uint8_t* pixel = &pixels_[Index(x, y)];
    for (int column = 0; column < 8; ++column) {
      if ((bits & (0x80 >> column)) != 0) {
        std::atomic_ref<uint8_t>(pixel[column]).store(index, std::memory_order_relaxed);
      }
    }
  }
  void XorRow(int x, int y, int count, uint8_t index) {
    uint8_t* pixel = &pixels_[Index(x, y)];
    for (int i = 0; i < count; ++i) {
      std::atomic_ref<uint8_t>(pixel[i]).store(pixel[i] ^ index, std::memory_order_relaxed);
    }
  }
  void SetPaletteEntry(int index, Rgb rgb) {
    palette_[static_cast<size_t>(index)].store(rgb, std::memory_order_relaxed);
  }
  Rgb PaletteEntry(int index) const {
    return palette_[static_cast<size_t>(index)].load(std::memory_order_relaxed);
  }

  // Drawer side, once after each operation that changed something: the columns left
  // to right of rows top to bottom hold everything it changed (edges included and
  // inside the image). Returns true when the presenter should be woken.
  bool MarkChanged(int left, int top, int right, int bottom) {
    damage_.Add(left, top, right, bottom);
    generation_.store(generation_.load(std::memory_order_relaxed) + 1,
                      std::memory_order_release);
    if (notified_.load(std::memory_order_seq_cst)) return false;
    notified_.store(true, std::memory_order_relaxed);
    return true;
  }

  // Presenter side, when it has nothing left to paint: clears the wake-up flag, so
  // that the next drawing operation wakes it, then gives the generation to compare
  // with the one last shown. Before sleeping it must also ask DamagePending.
  uint64_t BeginLook() {
    notified_.store(false, std::memory_order_seq_cst);
    return generation_.load(std::memory_order_acquire);
  }
  // Presenter side, after BeginLook: whether some area was drawn and not yet taken.
  bool DamagePending() const { return damage_.Pending(); }
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
  // Presenter side, after reading the generation: the areas changed since the last
  // take, as rectangles (edges included) replacing `rects`; they are clean afterwards.
  void TakeDamage(std::vector<DamageRecord::Rect>* rects) { damage_.Take(rects); }
  // Presenter side: the index of one pixel, which the drawer may be changing.
  uint8_t LoadIndex(int x, int y) const {
    return Load(pixels_[Index(x, y)]);
  }
  // Presenter side: `count` pixels of row y from x on as 32-bit pixels, each the
  // entry of `mapped` its index selects, into out[0] to out[count - 1].
  void ConvertRow(int x, int y, int count, const std::array<uint32_t, 256>& mapped,
                  uint32_t* out) const {
    const uint8_t* pixel = &pixels_[Index(x, y)];
    for (int i = 0; i < count; ++i) {
      out[i] = mapped[Load(pixel[i])];
    }
  }

 private:
  // The presenter only reads; atomic_ref needs a non-const object, which the pixels
  // are.
  static uint8_t Load(const uint8_t& pixel) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(pixel)).load(std::memory_order_relaxed);
  }
  size_t Index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
  std::array<std::atomic<Rgb>, 256> palette_{};
  DamageRecord damage_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> notified_{false};
};

}  // namespace gris
