#pragma once

#include <cstdint>
#include <memory>

#include "picture/measure_rule.h"
#include "picture/moments.h"
#include "picture/picture.h"

namespace gris {

// The shape measure of a rule (its threshold, fixed or Otsu's, inside its region)
// taken row by row as the rows come, like MomentSums: rows are added in order from
// the top, and Finish writes the results of all the picture's rows into its result
// fields (Gx ... Angle), exactly those of MomentSums over the region's pixels above
// the level. With the default rule it costs what MomentSums costs. With Otsu's
// level, what the level needs is gathered as the rows come, so that Finish does
// not go over the pixels again.
class ShapeMeasure {
 public:
  explicit ShapeMeasure(const MeasureRule& rule);
  ~ShapeMeasure();
  ShapeMeasure(const ShapeMeasure&) = delete;
  ShapeMeasure& operator=(const ShapeMeasure&) = delete;

  int RowsAdded() const;
  void AddRows(const Picture& picture, int end_row);
  // Writes the results and gives the level used: the pixels above it were the shape.
  uint8_t Finish(Picture& picture);

 private:
  MeasureRule rule_;
  int rows_ = 0;                        // with Otsu's level; MomentSums counts its own
  MomentSums fixed_;                    // a fixed level: the pixels above it only
  struct LevelTable;                    // the sums of each grey level, for Otsu's level
  std::unique_ptr<LevelTable> levels_;  // none with a fixed level

  void AddLevelRows(const Picture& picture, int end_row, const PictureRegion& region);
};

// The whole measure at once, for a picture already there (a file, a key's redraw).
uint8_t MeasureShape(Picture& picture, const MeasureRule& rule);

}  // namespace gris
