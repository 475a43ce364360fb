#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/damage_record.h"

namespace gris {

// The picture a window shows: one byte a pixel, indexing a 256-entry palette.
//
// One thread draws (the program's), one thread reads (the window's presenter), and
// they never take a lock. Drawing must stay as cheap as plain stores: a full picture
// at scale 4 is a million pixels, and a mutex or an atomic read-modify-write per
// pixel would cost tens of milliseconds. So:
// - the pixels are kept eight to a 64-bit word, pixel i in byte i % 8 of word i / 8
//   (the lowest byte first), and every word and palette entry is written and read
//   through relaxed atomic accesses, which compile to ordinary loads and stores and
//   keep the two threads free of data races. Only the drawer writes, so it changes
//   a pixel by reading its word, changing the byte and storing the word whole; a
//   presenter reading meanwhile finds the other pixels as they were either way.
//   Rows of pixels (a picture, a line of text, a fill) are stored a word at a time,
//   eight times fewer stores than pixel by pixel.
// - after each drawing operation (or, in a batch, after the last: BeginBatch) the
//   drawer adds the area it changed to `damage_` (see DamageRecord: one atomic
//   read-modify-write per band of 8 rows, none per pixel), then bumps `generation_`
//   with a release store (a plain store too, as only the drawer writes it). A
//   presenter that reads a generation with acquire, then takes the damage, finds at
//   least the area of everything drawn before that generation, and sees those
//   pixels; whatever it missed carries a later generation, or is still in the damage
//   record, so it paints again and nothing is lost. It converts only the areas it
//   took, so a changed line of text costs that line, not the window. A picture
//   copied in the middle of an operation may show half of it for one frame; the
//   operation's area is damaged again when it ends, and the next frame completes it.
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
    words_.assign((static_cast<size_t>(width) * static_cast<size_t>(height) + 7) / 8, 0);
    for (int i = 0; i < 256; ++i) {
      const auto level = static_cast<Rgb>(i);
      SetPaletteEntry(i, level << 16 | level << 8 | level);
    }
  }

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Drawer side; (x, y) must lie inside the image.
  uint8_t At(int x, int y) const { return ByteAt(Index(x, y)); }
  void Store(int x, int y, uint8_t index) { StoreByte(Index(x, y), index); }
  void Xor(int x, int y, uint8_t index) {
    const size_t i = Index(x, y);
    StoreByte(i, ByteAt(i) ^ index);
  }
  // Reads `count` pixels of row y from x on into out[0] to out[count - 1].
  void ReadRow(int x, int y, int count, uint8_t* out) const {
    ForEachIndex(Index(x, y), count, [&out](uint8_t index) { *out++ = index; });
  }
  // Fills `count` pixels of row y from x on.
  void FillRow(int x, int y, int count, uint8_t index) {
    const uint64_t all = Broadcast(index);
    ForEachWord(Index(x, y), count, [all](uint64_t word, uint64_t mask, size_t) {
      return (word & ~mask) | (all & mask);
    });
  }
  // Copies `count` indices from `indices` into row y from x on.
  void CopyRow(int x, int y, int count, const uint8_t* indices) {
    const size_t first = Index(x, y);
    ForEachWord(first, count, [indices, first](uint64_t word, uint64_t mask, size_t start) {
      // Pixels start to start + 7 of the image, in the word's byte order; the mask
      // keeps those that are in the row.
      const size_t base = start - first;  // wraps for the first word: see below
      uint64_t copied = 0;
      if (mask == ~uint64_t{0}) {
        std::memcpy(&copied, indices + base, sizeof copied);
        if constexpr (std::endian::native == std::endian::big) {
          copied = __builtin_bswap64(copied);
        }
        return copied;
      }
      // Only the bytes in the row are read; base + k is back in range for those.
      for (size_t k = 0; k < 8; ++k) {
        if ((mask >> (8 * k) & 0xFF) != 0) copied |= uint64_t{indices[base + k]} << (8 * k);
      }
      return (word & ~mask) | copied;
    });
  }
  // Stores `index` at the pixels of row y from x to x + 7 whose bit is set in
  // `bits`, bit 7 for x: one row of a glyph.
  void StoreBits(int x, int y, uint8_t bits, uint8_t index) {
    const size_t i = Index(x, y);
    const unsigned offset = static_cast<unsigned>(i % 8);
    const uint64_t lit = kGlyphRowMasks[bits];
    const uint64_t all = Broadcast(index);
    const uint64_t low = lit << (8 * offset);
    StoreWord(i / 8, (LoadWord(i / 8) & ~low) | (all & low));
    if (offset != 0) {
      const uint64_t high = lit >> (8 * (8 - offset));
      if (high != 0) StoreWord(i / 8 + 1, (LoadWord(i / 8 + 1) & ~high) | (all & high));
    }
  }
  void XorRow(int x, int y, int count, uint8_t index) {
    const uint64_t all = Broadcast(index);
    ForEachWord(Index(x, y), count, [all](uint64_t word, uint64_t mask, size_t) {
      return word ^ (all & mask);
    });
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
  // Inside a batch the area is only gathered, and nothing is published until the
  // batch ends.
  bool MarkChanged(int left, int top, int right, int bottom) {
    if (batch_depth_ > 0) {
      damage_.Gather(left, top, right, bottom);
      return false;
    }
    damage_.Add(left, top, right, bottom);
    return Publish();
  }
  // Drawer side: the operations up to the matching EndBatch are handed to the
  // presenter together, when it ends (batches nest). Pixels drawn meanwhile may be
  // painted early, if their band is painted for another reason; they are always
  // painted once the batch has ended.
  void BeginBatch() { ++batch_depth_; }
  // Returns true when the presenter should be woken, as MarkChanged.
  bool EndBatch() {
    if (batch_depth_ == 0 || --batch_depth_ > 0) return false;
    return damage_.Publish() && Publish();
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
  uint8_t LoadIndex(int x, int y) const { return ByteAt(Index(x, y)); }
  // Presenter side: `count` pixels of row y from x on as 32-bit pixels, each the
  // entry of `mapped` its index selects, into out[0] to out[count - 1].
  void ConvertRow(int x, int y, int count, const std::array<uint32_t, 256>& mapped,
                  uint32_t* out) const {
    ForEachIndex(Index(x, y), count, [&out, &mapped](uint8_t index) { *out++ = mapped[index]; });
  }

 private:
  // For each glyph row (bit 7 the leftmost pixel), the bytes of a word that it
  // lights, the leftmost pixel in the lowest byte.
  static constexpr std::array<uint64_t, 256> kGlyphRowMasks = [] {
    std::array<uint64_t, 256> masks{};
    for (unsigned bits = 0; bits < 256; ++bits) {
      for (unsigned column = 0; column < 8; ++column) {
        if ((bits & (0x80u >> column)) != 0) masks[bits] |= uint64_t{0xFF} << (8 * column);
      }
    }
    return masks;
  }();

  static uint64_t Broadcast(uint8_t index) { return uint64_t{index} * 0x0101010101010101u; }
  // atomic_ref needs a non-const object, which the words are.
  uint64_t LoadWord(size_t word) const {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(words_[word]))
        .load(std::memory_order_relaxed);
  }
  void StoreWord(size_t word, uint64_t value) {
    std::atomic_ref<uint64_t>(words_[word]).store(value, std::memory_order_relaxed);
  }
  uint8_t ByteAt(size_t i) const { return static_cast<uint8_t>(LoadWord(i / 8) >> (8 * (i % 8))); }
  void StoreByte(size_t i, uint8_t index) {
    const unsigned shift = static_cast<unsigned>(8 * (i % 8));
    const uint64_t mask = uint64_t{0xFF} << shift;
    StoreWord(i / 8, (LoadWord(i / 8) & ~mask) | (uint64_t{index} << shift));
  }
  // Calls take(index) for pixels `first` to first + count - 1 in turn, loading each
  // word once.
  template <typename Take>
  void ForEachIndex(size_t first, int count, Take take) const {
    const size_t end = first + static_cast<size_t>(std::max(count, 0));
    for (size_t i = first; i < end;) {
      const uint64_t word = LoadWord(i / 8);
      for (const size_t stop = std::min(end, (i / 8 + 1) * 8); i < stop; ++i) {
        take(static_cast<uint8_t>(word >> (8 * (i % 8))));
      }
    }
  }
  // Calls change(word, mask, start) for each word holding some of pixels `first` to
  // first + count - 1, with the mask of the bytes it holds of them and the index of
  // the pixel in its lowest byte, and stores what change gives. Whole words in the
  // middle of the row have the mask of all ones.
  template <typename Change>
  void ForEachWord(size_t first, int count, Change change) {
    if (count <= 0) return;
    const size_t end = first + static_cast<size_t>(count);
    for (size_t word = first / 8; word * 8 < end; ++word) {
      const size_t start = word * 8;
      uint64_t mask = ~uint64_t{0};
      if (start < first) mask <<= 8 * (first - start);
      if (start + 8 > end) mask &= ~uint64_t{0} >> (8 * (start + 8 - end));
      StoreWord(word, change(LoadWord(word), mask, start));
    }
  }
  // After the damage of one or more operations is added: a new generation, and
  // whether to wake the presenter (see the class comment).
  bool Publish() {
    generation_.store(generation_.load(std::memory_order_relaxed) + 1,
                      std::memory_order_release);
    if (notified_.load(std::memory_order_seq_cst)) return false;
    notified_.store(true, std::memory_order_relaxed);
    return true;
  }
  size_t Index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<uint64_t> words_;
  std::array<std::atomic<Rgb>, 256> palette_{};
  DamageRecord damage_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> notified_{false};
  int batch_depth_ = 0;  // the drawer's own
};

}  // namespace gris
