// The settings file reader on arbitrary file contents.
//
// Each input is written as a settings file and read with ReadSettings, as at
// start-up. Checked beyond the sanitizers: the fields stay in their ranges; the
// console shows the two header lines and then only well-formed echo lines, one per
// recognised line, whose values are those the fields end with; and the lines that
// the reader applied are those of a plain reference splitter over the whole file
// (line ends LF, CR and CR LF, code 26 ends the file, lines cut to 255 characters),
// also when the splitter is fed one byte at a time.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/settings_lines.h"
#include "fuzz_check.h"
#include "support/fake_console.h"

namespace gris {
namespace {

constexpr std::size_t kMaxLine = 255;

// A folder of its own for the settings file, removed when the fuzzer ends.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    path = base / ("gris-settings-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::vector<std::string> ReferenceLines(std::string_view data) {
  data = data.substr(0, data.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\r' && data[i] != '\n') continue;
    lines.emplace_back(data.substr(start, std::min(i - start, kMaxLine)));
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < data.size()) lines.emplace_back(data.substr(start, std::min(data.size() - start, kMaxLine)));
  return lines;
}

// A decimal number as std::to_string writes it: an optional minus sign, then
// digits with no leading zero (except 0 itself), within [low, high].
bool IsDecimal(std::string_view text, long long low, long long high) {
  bool negative = text.starts_with('-');
  std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 11) return false;
  if (digits.size() > 1 && digits[0] == '0') return false;
  if (negative && digits == "0") return false;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  return value >= low && value <= high;
}

void CheckEchoLines(const std::vector<std::string>& output, const Settings& settings) {
  FUZZ_CHECK(output.size() >= 2 && output[0] == "lecture fichier .ini" &&
                 output[1] == "====================",
             "header lines");
  Settings last;  // the defaults, replaced by every echo line in turn
  bool help_cut = false;
  for (std::size_t i = 2; i < output.size(); ++i) {
    const std::string& line = output[i];
    std::size_t equals = line.find('=');
    FUZZ_CHECK(equals != std::string::npos, "echo line without '=': %s", line.c_str());
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (key == "ECHELLE") {
      FUZZ_CHECK(IsDecimal(value, INT16_MIN, INT16_MAX), "ECHELLE=%s", value.c_str());
      last.Scale = static_cast<int16_t>(std::stoi(value));
    } else if (key == "VITESSE") {
      FUZZ_CHECK(IsDecimal(value, INT32_MIN, INT32_MAX), "VITESSE=%s", value.c_str());
      last.BaudRate = static_cast<int32_t>(std::stoll(value));
    } else if (key == "GRILLE") {
      FUZZ_CHECK(IsDecimal(value, INT16_MIN, INT16_MAX), "GRILLE=%s", value.c_str());
      last.GridOn = std::stoi(value) != 0;
    } else if (key == "IMAGE") {
      FUZZ_CHECK(IsDecimal(value, 0, 2), "IMAGE=%s", value.c_str());
      last.ImageOption = static_cast<uint8_t>(std::stoi(value));
    } else if (key == "COMMANDE") {
      // A double quote, the help text, a double quote, cut to 255 characters: a
      // cut line shows only the start of the text.
      FUZZ_CHECK(value.size() >= 2 && value.size() <= 255 && value.starts_with('"'),
                 "COMMANDE=%s", value.c_str());
      help_cut = value.size() == 255;  // the closing quote may have been cut
      if (help_cut) {
        last.HelpText = value.substr(1);
      } else {
        FUZZ_CHECK(value.ends_with('"'), "COMMANDE=%s", value.c_str());
        last.HelpText = value.substr(1, value.size() - 2);
      }
    } else {
      FUZZ_CHECK(false, "unknown echo line: %s", line.c_str());
    }
  }
  FUZZ_CHECK(settings.Scale == last.Scale, "Scale %d, echoed %d", settings.Scale, last.Scale);
  FUZZ_CHECK(settings.BaudRate == last.BaudRate, "BaudRate");
  FUZZ_CHECK(settings.GridOn == last.GridOn, "GridOn");
  FUZZ_CHECK(settings.ImageOption == last.ImageOption, "ImageOption");
  if (help_cut) {
    FUZZ_CHECK(("\"" + settings.HelpText + "\"").substr(0, 255) == "\"" + last.HelpText,
               "HelpText of a cut echo line");
  } else {
    FUZZ_CHECK(settings.HelpText == last.HelpText, "HelpText");
  }
}

}  // namespace
}  // namespace gris

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace gris;
  static ScratchFolder folder;
  const std::string base = (folder.path / "gris").string();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    std::FILE* file = std::fopen((base + ".ini").c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot write the settings file");
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size, "short write");
    std::fclose(file);
  }

  Settings settings;
  FakeConsole console;
  ReadSettings(base, &settings, console);

  FUZZ_CHECK(settings.ImageOption <= 2, "ImageOption %d", settings.ImageOption);
  FUZZ_CHECK(settings.HelpText.size() <= 255, "HelpText of %zu characters",
             settings.HelpText.size());
  FUZZ_CHECK(settings.HelpText.find_first_of("\r\n\x1a#") == std::string::npos,
             "HelpText holds a line end, code 26 or a comment");
  CheckEchoLines(console.output, settings);

  // The same lines, from the reference splitter, give the same console output.
  const std::vector<std::string> reference = ReferenceLines(bytes);
  Settings again;
  FakeConsole console_again;
  console_again.WriteLine("lecture fichier .ini");
  console_again.WriteLine("====================");
  for (const std::string& line : reference) ApplySettingsLine(line, &again, console_again);
  FUZZ_CHECK(console_again.output == console.output, "reading differs from the reference lines");

  // The splitter fed one byte at a time gives the reference lines.
  SettingsLineSplitter splitter;
  std::vector<std::string> lines;
  bool more = true;
  for (std::size_t i = 0; i < size && more; ++i) more = splitter.Feed(bytes.substr(i, 1), &lines);
  if (more) splitter.Finish(&lines);
  // The reference keeps a line of nothing but a line end; so does the splitter.
  FUZZ_CHECK(lines == reference, "byte-by-byte splitting: %zu lines, reference %zu",
             lines.size(), reference.size());
  return 0;
}
