/*
 * Builds an ordered list of pictures from files and folders, and finds a picture's time only when
 * asked. Entries refer to their folder by its position in a shared table, which also holds that
 * folder's opened measures.csv, so its pictures use one reader. Folders are only ever appended to
 * the table, which keeps those positions valid.
 */
#include "record/shown_pictures.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "record/recorder.h"

namespace gris {
namespace {

namespace fs = std::filesystem;

bool IsPgmName(const fs::path& name) {
  const fs::path extension = name.extension();
  return extension == ".pgm" || extension == ".PGM";
}

}  // namespace

bool ShownPictures::Add(const std::string& path, std::string* error) {
  std::error_code code;
  // Also false when the path is missing or cannot be examined, so such a path is listed as a file.
  if (!fs::is_directory(path, code)) {
    const fs::path given(path);
    const std::string folder = given.has_parent_path() ? given.parent_path().string() : ".";
    entries_.push_back(MakeEntry(FolderNumber(folder), given.filename().string()));
    entries_.back().given = path;  // opened as given, not rebuilt from its parts
    return true;
  }
  std::vector<std::string> names;
  fs::directory_iterator it(path, code);
  for (; !code && it != fs::directory_iterator(); it.increment(code)) {
    const fs::directory_entry& entry = *it;
    std::error_code type_code;
    if (!IsPgmName(entry.path().filename()) || entry.is_directory(type_code)) continue;
    names.push_back(entry.path().filename().string());
  }
  // A failed step also makes the iterator equal to the end, so only the code tells a failure from
  // a finished listing. Nothing has been added yet at this point.
  if (code) {
    *error = "cannot list " + path + ": " + code.message();
    return false;
  }
  // Sorted apart from entries_, so that pictures added earlier keep their places.
  std::vector<Entry> added;
  added.reserve(names.size());
  const size_t folder = FolderNumber(path);
  for (std::string& name : names) added.push_back(MakeEntry(folder, std::move(name)));
  // Numbered names by their number (then by name, 1.pgm before 0001.pgm never
  // happening in a recording), the others after them by name.
  std::sort(added.begin(), added.end(), [](const Entry& a, const Entry& b) {
    // For example 2.pgm, 10.pgm, a.pgm: by name alone, 10 would come before 2.
    if (a.index.has_value() != b.index.has_value()) return a.index.has_value();
    if (a.index != b.index) return a.index < b.index;
    return a.name < b.name;
  });
  entries_.insert(entries_.end(), std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
  return true;
}

std::string ShownPictures::Path(size_t i) const {
  if (!entries_[i].given.empty()) return entries_[i].given;
  return (fs::path(Folder(i)) / Name(i)).string();
}

std::string ShownPictures::Time(size_t i) {
  const Entry& entry = entries_[i];
  if (!entry.index) return "";
  FolderTimes& folder = folders_[entry.folder];
  if (!folder.looked) {
    // Set before the attempt, so a folder whose measures.csv does not open is not tried again for
    // its other pictures.
    folder.looked = true;
    auto times = std::make_unique<MeasuresTimes>();
    if (times->Open((fs::path(folder.path) / kMeasuresFileName).string())) {
      folder.times = std::move(times);
    }
  }
  return folder.times ? folder.times->TimeOf(*entry.index) : "";
}

size_t ShownPictures::FolderNumber(const std::string& folder) {
  // Consecutive pictures share their folder: the last one is looked at first.
  for (size_t i = folders_.size(); i-- > 0;) {
    // Compared as text: "run" and "run/" get separate entries, each with its own reader.
    if (folders_[i].path == folder) return i;
  }
  folders_.push_back({folder, false, nullptr});
  return folders_.size() - 1;
}

ShownPictures::Entry ShownPictures::MakeEntry(size_t folder, std::string name) {
  Entry entry{folder, std::move(name), {}, std::nullopt};
  uint64_t index = 0;
  if (RecordedPictureIndex(entry.name, &index)) entry.index = index;
  return entry;
}

}  // namespace gris
