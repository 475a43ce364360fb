#include "app/measure_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace gris {
namespace {

const char kHeader[] =
    "file,width,height,gx,gy,surf,i1,i2,angle_rad,angle_deg,major,minor,long_axis_deg,"
    "eccentricity,threshold,beam_x,beam_y,beam_major,beam_minor,beam_angle_deg,"
    "beam_background,beam_iterations,beam_x_um,beam_y_um,beam_major_um,beam_minor_um\n";

// The measures of three pictures, worked out by hand; every step is exact in doubles.
// 2 x 2, (0,0) and (1,1) count: Surf 2, centroid (0.5, 0.5), centred moments all
// 0.5, so I1 = 1, I2 = 0, angle atan2(-1, 0) / 2 = -pi/4, x 180 / 3.14159 in degrees;
// a long axis 4 sqrt(1 / 2) long running down to the right (-45 degrees with y up),
// no width, eccentricity 1.
// Its beam: the four corner rectangles are its four pixels, so every pixel is taken
// for background (at most their mean 113.75 plus three deviations); none lies three
// deviations (115.4) above it, and the first estimate weighs nothing: no beam.
const std::string kDiagonalPixels("\xc8\x00\x00\xff", 4);
const char kDiagonalMeasures[] =
    "2,2,0.5,0.5,2,1,0,-0.7853981633974483,-45.000038009906035,2.8284271247461903,0,-45,1,"
    "127,,,,,,,,,,,";
// 4 x 3, the middle row counts: Surf 4, centroid (1.5, 1), mxx = 14 - 4 x 1.5^2 = 5,
// myy = mxy = 0, so I1 = 5, I2 = 0, angle atan2(-0, -5) / 2 = -pi/2; a horizontal
// long axis (0 degrees) 4 sqrt(5 / 4) long, no width, eccentricity 1.
// Its beam: the corners are 0, so the background is 0 and every pixel weighs its
// level: S = 255 + 200 + 130 + 128 = 713, x = (200 + 2 x 130 + 3 x 128) / 713 =
// 844 / 713, y = 1; sxx = (200 + 4 x 130 + 9 x 128) / 713 - x^2 = 1872 / 713 - x^2,
// syy = sxy = 0, so the major diameter is 4 sqrt(sxx) = 4.4259372618941975, the
// minor's variance 0 is taken as 1 pixel, the axis along x (-0 once turned to y up).
// The area around it holds every pixel: the first pass finds the same and stops.
const std::string kBarPixels("\0\0\0\0\xff\xc8\x82\x80\0\0\0\0", 12);
const char kBarMeasures[] =
    "4,3,1.5,1,4,5,0,-1.5707963267948966,-90.00007601981207,4.47213595499958,0,0,1,"
    "127,1.1837307152875176,1,4.4259372618941975,1,-0,0,1,,,,";
// 3 x 1, nothing above 127: all zeros, the angle -0, no axes.
const std::string kDarkPixels("\x7f\x00\x10", 3);
// Its beam: corners 127, 16, 127, 16 (the one row is top and bottom), every pixel
// under their mean plus three deviations; the background 143 / 3 and its deviation
// 56.5 leave no pixel three deviations above: no beam.
const char kDarkMeasures[] = "3,1,0,0,0,0,0,-0,-0,,,,,127,,,,,,,,,,,";

// Expects the CSV `actual` to be `expected` field by field: the same text, or
// numbers equal to within a few units in the last place (the beam's sums may be
// added in another order than the hand's).
void ExpectSameMeasures(const std::string& actual, const std::string& expected) {
  const auto fields = [](const std::string& text) {
    std::vector<std::string> all(1);
    for (const char c : text) {
      if (c == ',' || c == '\n') {
        all.emplace_back();
      } else {
        all.back() += c;
      }
    }
    return all;
  };
  const std::vector<std::string> got = fields(actual), want = fields(expected);
  ASSERT_EQ(got.size(), want.size()) << actual;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    char* end = nullptr;
    const double value = std::strtod(got[i].c_str(), &end);
    EXPECT_TRUE(!got[i].empty() && *end == '\0') << "field " << i << ": " << got[i];
    EXPECT_NEAR(value, std::strtod(want[i].c_str(), nullptr), 1e-13 * std::abs(value))
        << "field " << i;
  }
}

class MeasureCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gris_measure_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(err_, nullptr);
  }
  void TearDown() override {
    if (out_ != nullptr) std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A binary PGM of the given size and pixels; gives its path.
  std::string WritePgm(const std::string& name, int width, int height,
                       const std::string& pixels) const {
    const std::string path = folder_ + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return path;
    std::fprintf(file, "P5\n%d %d\n255\n", width, height);
    std::fwrite(pixels.data(), 1, pixels.size(), file);
    std::fclose(file);
    return path;
  }

  bool CanNameAFile(const std::string& name) const {
    const std::string path = folder_ + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fclose(file);
    std::remove(path.c_str());
    return true;
  }

  static std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char block[4096];
    for (size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;)
      text.append(block, count);
    return text;
  }

  std::string folder_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(MeasureCommandTest, HeaderThenOneRowPerFileInOrder) {
  const std::string diagonal = WritePgm("diagonal.pgm", 2, 2, kDiagonalPixels);
  const std::string bar = WritePgm("bar.pgm", 4, 3, kBarPixels);
  const std::string dark = WritePgm("dark.pgm", 3, 1, kDarkPixels);
  EXPECT_EQ(RunMeasureCommand({bar, dark, diagonal, bar}, {}, out_, err_), 0);
  ExpectSameMeasures(Contents(out_), std::string(kHeader) +                //
                                bar + "," + kBarMeasures + "\n" +  //
                                dark + "," + kDarkMeasures + "\n" +
                                diagonal + "," + kDiagonalMeasures + "\n" +  //
                                bar + "," + kBarMeasures + "\n");
  EXPECT_EQ(Contents(err_), "");
}

TEST_F(MeasureCommandTest, NoFileGivesTheHeaderAlone) {
  EXPECT_EQ(RunMeasureCommand({}, {}, out_, err_), 0);
  EXPECT_EQ(Contents(out_), kHeader);
}

TEST_F(MeasureCommandTest, FilesThatCannotBeMeasuredAreReportedAndTheOthersStillMeasured) {
  const std::string diagonal = WritePgm("diagonal.pgm", 2, 2, kDiagonalPixels);
  const std::string bar = WritePgm("bar.pgm", 4, 3, kBarPixels);
  const std::string missing = folder_ + "/missing.pgm";
  const std::string wide = WritePgm("wide.pgm", 256, 1, std::string(256, '\xff'));
  EXPECT_EQ(RunMeasureCommand({missing, diagonal, wide, bar}, {}, out_, err_), 1);
  ExpectSameMeasures(Contents(out_), std::string(kHeader) +                          //
                                diagonal + "," + kDiagonalMeasures + "\n" +  //
                                bar + "," + kBarMeasures + "\n");
  EXPECT_EQ(Contents(err_), "gris: " + missing + ": No such file or directory\n" +  //
                                "gris: " + wide + ": larger than 255 x 255 (256 x 1)\n");
}

TEST_F(MeasureCommandTest, LastFileFailingStillFailsTheCommand) {
  const std::string diagonal = WritePgm("diagonal.pgm", 2, 2, kDiagonalPixels);
  EXPECT_EQ(RunMeasureCommand({diagonal, folder_}, {}, out_, err_), 1);
  EXPECT_EQ(Contents(err_), "gris: " + folder_ + ": Is a directory\n");
}

TEST_F(MeasureCommandTest, NamesWithCommaQuoteOrLineBreakAreQuoted) {
  struct Case {
    const char* name;
    const char* field;
  };
  const Case cases[] = {
      {"a,b.pgm", "\"a,b.pgm\""},
      {"say \"hi\".pgm", "\"say \"\"hi\"\".pgm\""},
      {"two\nlines.pgm", "\"two\nlines.pgm\""},
      {"cr\r.pgm", "\"cr\r.pgm\""},
      {"plain name; 'single' quotes.pgm", "plain name; 'single' quotes.pgm"},
  };
  std::vector<std::string> files;
  std::string expected = kHeader;
  for (const Case& c : cases) {
    // Windows allows no double quote or line break in a file name: those cases are
    // Linux's alone.
    if (!CanNameAFile(c.name)) continue;
    // The names are relative to the folder, so that the field is the name alone.
    WritePgm(c.name, 2, 2, kDiagonalPixels);
    files.push_back(c.name);
    expected += std::string(c.field) + "," + kDiagonalMeasures + "\n";
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  const int status = RunMeasureCommand(files, {}, out_, err_);
  std::filesystem::current_path(previous);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Contents(out_), expected);
  EXPECT_EQ(Contents(err_), "");
}

TEST_F(MeasureCommandTest, OutputThatCannotBeWrittenFailsTheCommandOnce) {
  const std::string diagonal = WritePgm("diagonal.pgm", 2, 2, kDiagonalPixels);
  const std::string missing = folder_ + "/missing.pgm";
  // One row stays in the stream's buffer until the end. A hundred fill it on the
  // way, and the command stops there: the missing file after them is not reached.
  std::vector<std::string> many(100, diagonal);
  many.push_back(missing);
  for (const std::vector<std::string>& files : {std::vector<std::string>{diagonal}, many}) {
    SCOPED_TRACE(files.size());
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(RunMeasureCommand(files, {}, full, err), 1);
    EXPECT_EQ(Contents(err), "gris: cannot write the measures: No space left on device\n");
    std::fclose(full);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace gris
