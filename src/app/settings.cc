#include "app/settings.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "app/settings_lines.h"
#include "core/unique_file.h"

namespace gris {
namespace {

constexpr std::size_t kMaxTextLength = 255;

std::string Cut(std::string text) {
  if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
  return text;
}

// The number's low 16 bits, as a signed integer.
int16_t Low16(int32_t number) { return static_cast<int16_t>(static_cast<uint16_t>(number)); }

// Opens the file for binary reading (line ends and code 26 are handled by the
// caller, byte by byte) when it is a regular file, or a link to one; null with the
// reason in *error otherwise. Anything else counts as no file: a FIFO would stall
// the start-up waiting for a writer, and a device such as /dev/zero would never
// end. The type is looked at before anything opens the file, so nothing waits.
// *absent (if given) tells that nothing is there by that name, a dangling link
// included.
UniqueFile OpenRegularFile(const std::string& file_name, std::string* error,
                           bool* absent = nullptr) {
  std::error_code status_error;
  const std::filesystem::file_status status = std::filesystem::status(file_name, status_error);
  if (absent != nullptr) *absent = status.type() == std::filesystem::file_type::not_found;
  if (status_error) {
    *error = status_error.message();
    return UniqueFile();
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = "not a regular file";
    return UniqueFile();
  }
  UniqueFile file(std::fopen(file_name.c_str(), "rb"));
  if (!file.Valid()) *error = std::strerror(errno);
  return file;
}

// Sets the defaults, writes the header lines and reads the settings from `file`
// (none: only the header lines).
void ReadOpenSettingsFile(std::FILE* file, Settings* settings, Console& console) {
  *settings = Settings{};
  console.WriteLine("lecture fichier .ini");
  console.WriteLine("====================");
  if (file == nullptr) return;

  SettingsLineSplitter splitter;
  std::array<char, 4096> buffer;
  std::vector<std::string> lines;
  bool more = true;
  while (more) {
    std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
    lines.clear();
    more = splitter.Feed(std::string_view(buffer.data(), count), &lines);
    if (count < buffer.size()) {
      // A read error ends the reading, dropping the line it broke.
      if (more && !std::ferror(file)) splitter.Finish(&lines);
      more = false;
    }
    for (const std::string& line : lines) ApplySettingsLine(line, settings, console);
  }
}

}  // namespace

std::string StripExtension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, dot));
}

std::string NormaliseWord(std::string_view text) {
  std::string word;
  word.reserve(text.size());
  for (char c : text) {
    if (c == ' ') continue;
    word.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return word;
}

std::string UnquoteText(std::string_view text) {
  std::size_t first = text.find('"');
  std::size_t last = text.rfind('"');
  if (first == std::string_view::npos || first == last) return {};
  return std::string(text.substr(first + 1, last - first - 1));
}

std::string BasePathOf(std::string_view program_path) {
  return StripExtension(program_path.substr(0, kMaxTextLength));
}

void ApplySettingsLine(std::string_view line, Settings* settings, Console& console) {
  // The comment goes first, even from inside double quotes.
  line = line.substr(0, line.find('#'));
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  std::string key = NormaliseWord(line.substr(0, equals));
  std::string_view value = line.substr(equals + 1);

  if (key == "ECHELLE") {
    settings->Scale = Low16(ReadSignedNumber(NormaliseWord(value)));
    console.WriteLine("ECHELLE=" + std::to_string(settings->Scale));
  } else if (key == "VITESSE") {
    settings->BaudRate = ReadSignedNumber(NormaliseWord(value));
    console.WriteLine("VITESSE=" + std::to_string(settings->BaudRate));
  } else if (key == "COMMANDE") {
    settings->HelpText = Cut(UnquoteText(value));
    console.WriteLine("COMMANDE=" + Cut('"' + settings->HelpText + '"'));
  } else if (key == "GRILLE") {
    int16_t grid = Low16(ReadSignedNumber(NormaliseWord(value)));
    settings->GridOn = grid != 0;
    console.WriteLine("GRILLE=" + std::to_string(grid));
  } else if (key == "IMAGE") {
    auto option = static_cast<uint8_t>(ReadUnsignedNumber(NormaliseWord(value)));
    settings->ImageOption = option > 2 ? uint8_t{2} : option;
    console.WriteLine("IMAGE=" + std::to_string(settings->ImageOption));
  }
}

std::string SettingsFileName(std::string_view base_path) {
  return std::string(base_path) + ".ini";
}

void ReadSettings(std::string_view base_path, Settings* settings, Console& console) {
  ReadSettingsFile(SettingsFileName(base_path), settings, console);
}

bool ReadSettingsFileIfThere(const std::string& file_name, Settings* settings, Console& console,
                             std::string* error) {
  UniqueFile file = OpenRegularFile(file_name, error);
  if (!file.Valid()) return false;
  ReadOpenSettingsFile(file.Get(), settings, console);
  return true;
}

SettingsFileState ReadSettingsFile(const std::string& file_name, Settings* settings,
                                   Console& console, std::string* reason) {
  std::string error;
  bool absent = false;
  const UniqueFile file = OpenRegularFile(file_name, &error, &absent);
  ReadOpenSettingsFile(file.Get(), settings, console);
  if (file.Valid()) return SettingsFileState::kRead;
  if (reason != nullptr) *reason = error;
  return absent ? SettingsFileState::kAbsent : SettingsFileState::kUnreadable;
}

}  // namespace gris
