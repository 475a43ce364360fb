/*
 * Checks the making of one folder and of a whole chain of folders on the real file system, with
 * the error text given on failure. Each test starts from a fresh folder holding a file, "plain",
 * and a folder, "there", and compares the result, the error and what is then on disk.
 */
#include "core/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace gris {
namespace {

namespace fs = std::filesystem;

class FoldersTest : public ::testing::Test {
 protected:
  // The folder carries the running test's name, so tests run side by side do not disturb each
  // other.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("gris-folders-" + std::string(::testing::UnitTest::GetInstance()
                                                 ->current_test_info()
                                                 ->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::ofstream(folder_ / "plain") << "a file";
    fs::create_directories(folder_ / "there");
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// Compared in full, so the functions must give these same words on every platform.
const std::string kNotAFolder = "Not a directory";
const std::string kMissing = "No such file or directory";

// A path below the test's folder, whether it is made, and the error if not.
struct Case {
  const char* path;
  bool made;
  std::string error;
};

TEST_F(FoldersTest, MakesOneFolderOnlyWhereItsParentIsThere) {
  // A folder already there counts as made, with no error. For "plain/deeper/new" the direct parent
  // is missing too, but the file above it decides the error.
  for (const Case& c : {Case{"new", true, ""}, Case{"there", true, ""},
                        Case{"missing/new", false, kMissing}, Case{"plain", false, kNotAFolder},
                        Case{"plain/new", false, kNotAFolder},
                        Case{"plain/deeper/new", false, kNotAFolder}}) {
    std::string error;
    EXPECT_EQ(MakeFolder(folder_ / c.path, &error), c.made) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(fs::is_directory(folder_ / c.path), c.made) << c.path;
  }
  // Tried apart from the table, because joining an empty path to folder_ would name the test's
  // folder itself.
  std::string error;
  EXPECT_FALSE(MakeFolder("", &error));
  EXPECT_EQ(error, kMissing);
}

TEST_F(FoldersTest, MakesTheMissingParentsTooButNeverThroughAFile) {
  // "a/b/c" needs three new levels, where MakeFolder would stop at the missing parent.
  for (const Case& c : {Case{"a/b/c", true, ""}, Case{"there", true, ""},
                        Case{"there/d", true, ""}, Case{"plain", false, kNotAFolder},
                        Case{"plain/e/f", false, kNotAFolder}}) {
    std::string error;
    EXPECT_EQ(MakeFolders(folder_ / c.path, &error), c.made) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(fs::is_directory(folder_ / c.path), c.made) << c.path;
  }
}

}  // namespace
}  // namespace gris
