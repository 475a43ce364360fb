#include "picture/grey_picture_file.h"

// The decoder's code comes compiled in Debian's libstb, linked through pkg-config:
// no STB_IMAGE_IMPLEMENTATION here, or a program would hold two copies of it.
#include <stb_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/decimal_number.h"
#include "core/unique_file.h"

namespace gris {
namespace {

struct StbFree {
  void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

// The whole file, read once so that a pipe does as well as a file and the decoder
// sees exactly the bytes there are. False with a reason when it cannot be read.
bool ReadWholeFile(const std::string& path, const PictureFileRules& rules,
                   std::vector<unsigned char>* bytes, std::string* error) {
  UniqueFile file(std::fopen(path.c_str(), "rb"));
  if (!file.Valid()) {
    const int error_number = errno;
    // Windows refuses to open a folder at all ("Permission denied"): it is told as
    // what it is, as on Linux.
    std::error_code ignored;
    *error = std::strerror(std::filesystem::is_directory(path, ignored) ? EISDIR : error_number);
    return false;
  }
  unsigned char block[65536];
  for (;;) {
    errno = 0;
    const std::size_t count = std::fread(block, 1, sizeof block, file.Get());
    if (count == 0) {
      if (!std::ferror(file.Get())) return true;
      // A folder opens for reading and fails here with EISDIR.
      *error = errno != 0 ? std::strerror(errno) : "cannot read the file";
      return false;
    }
    if (bytes->size() + count > rules.max_file_bytes) {
      *error = rules.max_side > 0 ? "too large a file for a picture of at most " +
                                        std::to_string(rules.max_side) + " x " +
                                        std::to_string(rules.max_side)
                                  : "too large a file";
      return false;
    }
    bytes->insert(bytes->end(), block, block + count);
  }
}

// The number of bytes a binary PGM or PPM ("P5", "P6") needs, header and pixels,
// read from its header the way the decoder reads it; nothing for another format or
// a header the decoder will refuse itself. The decoder fills no pixel past the end
// of a short file and reports no error, so the length is checked here.
std::optional<std::size_t> BinaryPnmLength(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
    return std::nullopt;
  const std::size_t channels = bytes[1] == '5' ? 1 : 3;
  std::size_t at = 2;
  auto is_space = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  // Whitespace and comments ('#' to the end of the line), then a decimal number.
  auto number = [&]() -> std::optional<std::size_t> {
    while (at < bytes.size() && (is_space(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
      } else {
        ++at;
      }
    }
    const std::size_t first = at;
    while (at < bytes.size() && IsDigit(static_cast<char>(bytes[at]))) ++at;
    const std::optional<uint64_t> value = ParseDigits(
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + first, at - first));
    // A number past 2^24 the decoder refuses anyway.
    if (!value || *value > (1u << 24)) return std::nullopt;
    return static_cast<std::size_t>(*value);
  };
  const auto width = number();
  const auto height = number();
  const auto maxval = number();
  if (!width || !height || !maxval) return std::nullopt;
  ++at;  // the one whitespace character that ends the header
  const std::size_t sample_bytes = *maxval > 255 ? 2 : 1;
  return at + *width * *height * channels * sample_bytes;
}

std::string Undecodable(const PictureFileRules& rules) {
  const char* reason = stbi_failure_reason();
  return "not a picture " + std::string(rules.reader) + " can read (" +
         (reason ? reason : "unknown reason") + ")";
}

bool TooLarge(const PictureFileRules& rules, int width, int height, std::string* error) {
  if (rules.max_side <= 0 || (width <= rules.max_side && height <= rules.max_side)) return false;
  const std::string side = std::to_string(rules.max_side);
  *error = "larger than " + side + " x " + side + " (" + std::to_string(width) + " x " +
           std::to_string(height) + ")";
  return true;
}

}  // namespace

bool ReadGreyPictureFile(const std::string& path, const PictureFileRules& rules,
                         GreyPixels* pixels, std::string* error) {
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(path, rules, &bytes, error)) return false;
  if (bytes.empty()) {
    *error = "the file is empty";
    return false;
  }
  const int length = static_cast<int>(bytes.size());

  // The size first, from the header alone, so that a huge picture is refused
  // without being decoded.
  int width = 0;
  int height = 0;
  int channels = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    *error = Undecodable(rules);
    return false;
  }
  if (TooLarge(rules, width, height, error)) return false;
  const std::optional<std::size_t> pnm_length = BinaryPnmLength(bytes);
  if (pnm_length && bytes.size() < *pnm_length) {
    *error = "truncated: " + std::to_string(bytes.size()) + " bytes where the picture needs " +
             std::to_string(*pnm_length);
    return false;
  }

  // Asking for one channel makes the decoder turn colour into grey levels.
  const std::unique_ptr<unsigned char, StbFree> grey(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 1));
  if (!grey) {
    *error = Undecodable(rules);
    return false;
  }
  // Checked again should the header and the decoder differ.
  if (TooLarge(rules, width, height, error)) return false;
  if (width <= 0 || height <= 0) {
    *error = "the picture is empty";
    return false;
  }
  pixels->width = width;
  pixels->height = height;
  pixels->levels.assign(grey.get(), grey.get() + static_cast<std::size_t>(width) * height);
  return true;
}

}  // namespace gris
