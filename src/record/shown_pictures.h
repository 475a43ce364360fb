#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record/measures_times.h"

namespace gris {

// The pictures that `gris show` steps through, in order: each file given, and the
// PGM files of each folder given, a recording's in the order of their numbers.
// Only names are kept, and a folder's measures.csv is looked at when a time is
// asked for: a folder of many thousand pictures is listed at once, and nothing is
// read of a picture until it is shown.
class ShownPictures {
 public:
  // Adds a folder's PGM files (those named by a number first, by that number, then
  // the others by name), or else `path` itself as a file (a missing one says why
  // when it is read). False, with the path and the reason in *error, for a folder
  // that cannot be listed.
  bool Add(const std::string& path, std::string* error);

  size_t Count() const { return entries_.size(); }
  // Picture i (0 to Count() - 1): its file to open, its name alone, and the folder
  // it lies in ("." for a file given without one).
  std::string Path(size_t i) const;
  const std::string& Name(size_t i) const { return entries_[i].name; }
  const std::string& Folder(size_t i) const { return folders_[entries_[i].folder].path; }
  // The time of the row of measures.csv beside it whose index its name gives
  // (000042.pgm, row 42), as the file writes it; "" when none is known.
  std::string Time(size_t i);

 private:
  struct Entry {
    size_t folder = 0;
    std::string name;
    std::string given;  // the path of a file given as such; "" for a folder's
    std::optional<uint64_t> index;  // the number a recorded picture's name gives
  };
  struct FolderTimes {
    std::string path;
    bool looked = false;  // measures.csv tried, opened or not
    std::unique_ptr<MeasuresTimes> times;
  };

  // The number of `folder` in folders_, added when new.
  size_t FolderNumber(const std::string& folder);
  static Entry MakeEntry(size_t folder, std::string name);

  std::vector<Entry> entries_;
  std::vector<FolderTimes> folders_;
};

}  // namespace gris
