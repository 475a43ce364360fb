/*
 * Checks a list of pictures built from folders and single files, and the lookup that gives a
 * picture the time its recording wrote for it. The fixture's tests write small files to a
 * temporary folder, add paths to a ShownPictures and read names, paths, folders and times back by
 * position. Order matters there: the files and measures.csv are on disk before Add runs. Two
 * further tests call the search over the rows and the reader of numbered file names directly,
 * without the fixture.
 */
#include "record/shown_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace gris {
namespace {

namespace fs = std::filesystem;

// The header a recording writes, whole: the index and time columns are found by name.
constexpr const char* kHeader =
    "index,time,width,height,bytes,whole,gx,gy,surf,i1,i2,angle_rad,angle_deg,major,minor,"
    "long_axis_deg,eccentricity,threshold,beam_x,beam_y,beam_major,beam_minor,beam_angle_deg,"
    "beam_background,beam_iterations,beam_x_um,beam_y_um,beam_major_um,beam_minor_um";

class ShownPicturesTest : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body. With an empty folder path, folder_ /
  // name would be a bare name and the files would land in the working directory.
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }

  // Binary mode keeps line ends as given on each platform. The stream is a temporary, so it is
  // flushed and closed at the end of the statement, before a test reads the file.
  void Write(const fs::path& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A row of the recording's shape: `index`, its time, then the other columns.
  static std::string Row(uint64_t index, const std::string& time) {
    // The field count must match kHeader's 29 columns: index and time, the 16 values written here,
    // then 11 commas for 11 empty beam columns.
    return std::to_string(index) + ',' + time + ",2,2,4,1,0.5,0.5,4,1,1,0,0,2,2,0,0,127" +
           std::string(11, ',') + '\n';
  }
  std::vector<std::string> Names(const ShownPictures& pictures) const {
    std::vector<std::string> names;
    for (size_t i = 0; i < pictures.Count(); ++i) names.push_back(pictures.Name(i));
    return names;
  }

  TempFolder temp_{"gris_shown"};
  // Refers into temp_, so temp_ has to stay declared above it: members are initialized in
  // declaration order.
  const fs::path& folder_ = temp_.path;
};

TEST_F(ShownPicturesTest, AFolderGivesItsPgmFilesByNumberThenTheOthersByName) {
  // As text, 1000000 would sort before 999999; the expected order below puts it after, so names
  // are compared by number. 000001.PGM shows that the extension's case does not matter, and the
  // file named pgm has no extension at all.
  for (const char* name : {"000010.pgm", "000002.pgm", "1000000.pgm", "999999.pgm",
                           "beam.pgm", "000001.PGM", "alpha.pgm", "notes.txt", "000003.png",
                           "measures.csv", "pgm"}) {
    Write(folder_ / name, "P5\n1 1\n255\n\x01");
  }
  // Its name alone would place it between 000002.pgm and 000010.pgm.
  fs::create_directory(folder_ / "000004.pgm");  // a folder is no picture
  ShownPictures pictures;
  std::string error;
  ASSERT_TRUE(pictures.Add(folder_.string(), &error)) << error;
  EXPECT_EQ(Names(pictures),
            (std::vector<std::string>{"000001.PGM", "000002.pgm", "000010.pgm", "999999.pgm",
                                      "1000000.pgm", "alpha.pgm", "beam.pgm"}));
  // Positions count from 0 in the sorted list, so 2 is the third name above, not picture number 2.
  EXPECT_EQ(pictures.Path(2), (folder_ / "000010.pgm").string());
  EXPECT_EQ(pictures.Folder(2), folder_.string());
}

TEST_F(ShownPicturesTest, FilesAreKeptAsGivenAndInTheOrderGiven) {
  fs::create_directory(folder_ / "run");
  Write(folder_ / "run" / "000002.pgm", "x");
  ShownPictures pictures;
  std::string error;
  const std::string in_run = (folder_ / "run" / "000002.pgm").string();
  // Neither photo.png nor /no/such.pgm is created here, yet Add accepts both: a path given by
  // itself needs neither a .pgm extension nor a file on disk. The last path is a folder, which is
  // replaced by the one picture in it.
  for (const std::string& path : {in_run, std::string("photo.png"), std::string("/no/such.pgm"),
                                  (folder_ / "run").string()}) {
    ASSERT_TRUE(pictures.Add(path, &error)) << path << ": " << error;
  }
  // Four entries, since the same picture given as a file and again through its folder is not
  // merged. The check is fatal because positions 0 to 3 are read next.
  ASSERT_EQ(pictures.Count(), 4u);
  EXPECT_EQ(pictures.Path(0), in_run);
  EXPECT_EQ(pictures.Folder(0), (folder_ / "run").string());
  EXPECT_EQ(pictures.Path(1), "photo.png");
  // A bare file name has no parent path, and the folder is then given as the current one instead
  // of an empty text.
  EXPECT_EQ(pictures.Folder(1), ".");
  EXPECT_EQ(pictures.Name(2), "such.pgm");
  EXPECT_EQ(pictures.Folder(2), "/no");
  EXPECT_EQ(pictures.Name(3), "000002.pgm");  // the folder's, again
}

TEST_F(ShownPicturesTest, TimesComeFromTheRowOfTheSameIndexNotTheSameRank) {
  // Reception 3 failed: it has a row and no picture; picture 7 has no row.
  Write(folder_ / "measures.csv", std::string(kHeader) + "\n" + Row(1, "T1") + Row(2, "T2") +
                                      "3,T3,20,20,300,0" + std::string(23, ',') + "\n" +
                                      Row(4, "T4") + Row(5, "T5"));
  // Paired by rank, 000004.pgm, the third picture, would wrongly get T3 from the third row. Paired
  // by index it gets T4, while 000007.pgm and the unnumbered beam.pgm get an empty time.
  for (const char* name : {"000001.pgm", "000002.pgm", "000004.pgm", "000005.pgm", "000007.pgm",
                           "beam.pgm"}) {
    Write(folder_ / name, "");
  }
  ShownPictures pictures;
  std::string error;
  ASSERT_TRUE(pictures.Add(folder_.string(), &error)) << error;
  std::vector<std::string> times;
  for (size_t i = 0; i < pictures.Count(); ++i) times.push_back(pictures.Time(i));
  EXPECT_EQ(times, (std::vector<std::string>{"T1", "T2", "T4", "T5", "", ""}));
}

TEST_F(ShownPicturesTest, NoTimesWithoutAUsableMeasuresFile) {
  Write(folder_ / "000001.pgm", "");
  const struct {
    const char* what;
    const char* contents;  // nullptr: no file
  } cases[] = {
      {"no file", nullptr},
      {"empty", ""},
      {"no time column", "index,width\n1,2\n"},
      {"no index column", "time,width\nT1,2\n"},
      {"an index that is no number", "index,time\nfirst,T1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the file of the case before. On the first pass there is none, which fs::remove
    // reports by returning false, not by throwing.
    fs::remove(folder_ / "measures.csv");
    if (c.contents != nullptr) Write(folder_ / "measures.csv", c.contents);
    ShownPictures pictures;
    std::string error;
    // Add still succeeds: times are an extra, and a folder without them can be shown.
    ASSERT_TRUE(pictures.Add(folder_.string(), &error)) << error;
    EXPECT_EQ(pictures.Time(0), "");
  }
}

// The search over the rows finds every row of a long file, rows of every length and
// line ends of either kind, the first and the last included, and nothing for an
// index between two rows or past the last.
TEST(MeasuresTimesTest, FindsEveryRowOfALongFileAndNothingBetween) {
  const TempFolder folder("gris_times");
  ASSERT_FALSE(folder.path.empty());
  const fs::path file = folder.path / "measures.csv";
  for (const char* line_end : {"\n", "\r\n"}) {
    SCOPED_TRACE(line_end[0] == '\r' ? "CRLF" : "LF");
    {
      // The inner scope closes the stream, so the whole file is on disk before Open reads it.
      // Opening it again for the second line end truncates the first file.
      std::ofstream out(file, std::ios::binary);
      out << "width,index,time" << line_end;
      // Indices 3, 6, 9... with rows of varied length.
      for (int i = 1; i <= 3000; ++i) {
        // The first field is 0 to 36 characters long, so rows start at uneven offsets and the
        // index is not the first column. When i is a multiple of 37 the field is empty and the
        // line starts with a comma.
        out << std::string(static_cast<size_t>(i % 37), '7') << ',' << 3 * i << ",t" << i
            << line_end;
      }
    }
    MeasuresTimes times;
    ASSERT_TRUE(times.Open(file.string()));
    for (int i = 1; i <= 3000; ++i) {
      ASSERT_EQ(times.TimeOf(static_cast<uint64_t>(3 * i)), "t" + std::to_string(i)) << 3 * i;
      // For i = 1 this asks for 4, between rows 3 and 6; for i = 3000 it asks for 9001, past the
      // last row, 9000.
      ASSERT_EQ(times.TimeOf(static_cast<uint64_t>(3 * i + 1)), "") << 3 * i + 1;
    }
    EXPECT_EQ(times.TimeOf(0), "");
    EXPECT_EQ(times.TimeOf(9001), "");
  }
}

TEST(RecordedPictureIndexTest, NumberedPgmNamesOnly) {
  const struct {
    const char* name;
    bool numbered;
    uint64_t index;
  } cases[] = {
      {"000042.pgm", true, 42}, {"1.PGM", true, 1},         {"0.pgm", true, 0},
      {"1234567.pgm", true, 1234567},
      {".pgm", false, 0},       {"42.png", false, 0},       {"4a.pgm", false, 0},
      {"-1.pgm", false, 0},     {"42.pgm.bak", false, 0},   {"99999999999999999999.pgm", false, 0},
  };
  // The twenty nines exceed 18446744073709551615, the largest uint64_t, and must be refused, not
  // wrapped round to some other index.
  for (const auto& c : cases) {
    uint64_t index = 0;
    EXPECT_EQ(RecordedPictureIndex(c.name, &index), c.numbered) << c.name;
    // The index is compared only after success, so its value after a refusal is left open.
    if (c.numbered) {
      EXPECT_EQ(index, c.index) << c.name;
    }
  }
}

}  // namespace
}  // namespace gris
