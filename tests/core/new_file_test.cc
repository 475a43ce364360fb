/*
 * Checks that a file is created only where nothing of that name exists, and that its bytes are
 * written unchanged. Each test works in its own emptied folder.
 */
#include "core/new_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace gris {
namespace {

namespace fs = std::filesystem;

class NewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("gris-new-file-" + std::string(::testing::UnitTest::GetInstance()
                                                  ->current_test_info()
                                                  ->name()));
    // A measures.csv left by a stopped run would make the exclusive creation fail.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads at most 64 bytes, enough for these tests; a longer file would be cut. Reaching the end
    // early is expected, and gcount gives the real length, 0 for a file that did not open.
    std::string contents(64, '\0');
    in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
    contents.resize(static_cast<size_t>(in.gcount()));
    return contents;
  }

  fs::path folder_;
};

TEST_F(NewFileTest, MakesAFileThatWasNotThereAndWritesItAsBytes) {
  const fs::path path = folder_ / "measures.csv";
  std::FILE* file = CreateExclusiveFile(path);
  ASSERT_NE(file, nullptr);
  // Binary: a line end stays one byte on every platform.
  std::fputs("a\nb\n", file);
  std::fclose(file);
  // In text mode Windows would have written "a\r\nb\r\n", 6 bytes in place of 4.
  EXPECT_EQ(Contents(path), "a\nb\n");
}

TEST_F(NewFileTest, NeverOverwritesAFileOfThatName) {
  const fs::path path = folder_ / "measures.csv";
  std::ofstream(path, std::ios::binary) << "the user's data";
  // Cleared so that an EEXIST from an earlier call cannot pass for this one's.
  errno = 0;
  EXPECT_EQ(CreateExclusiveFile(path), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Contents(path), "the user's data");
}

TEST_F(NewFileTest, FailsOnAFolderOfThatName) {
  fs::create_directories(folder_ / "taken");
  EXPECT_EQ(CreateExclusiveFile(folder_ / "taken"), nullptr);
}

}  // namespace
}  // namespace gris
