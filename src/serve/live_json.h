#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "picture/measure_rule.h"

namespace gris {

// The JSON texts of the live view, made with nlohmann-json.

// Texts by name, in order, as gris shows them; "" for a text it does not show (then
// null).
using NamedTexts = std::vector<std::pair<std::string, std::string>>;
// Sets of texts by name, in order: "texts", "short_texts"...
using TextSets = std::vector<std::pair<std::string, NamedTexts>>;

// A measures.csv row as one JSON object: the columns as keys, in order; each field
// as a JSON value of the same meaning: "" as null, `whole` as true or false, `time`
// as a string, any other column as a number written with the CSV's own text (null
// for a text that JSON cannot read as a number). Then one more member for each set
// of `texts`: an object of its texts as strings.
std::string RowJson(const std::vector<std::string>& columns,
                    const std::vector<std::string>& fields, const TextSets& texts = {});

// What /api/status.json says of the run.
struct RunStatus {
  std::string port;    // "COM40", or the path the user gave
  std::string device;  // the device opened; "" when not known (then null)
  int32_t baud = 0;
  uint64_t receptions = 0, whole = 0, failed = 0;
  // What status line 5 says of the port while it is not connected ("port serie
  // perdu : COM40", "en attente du port : COM40"); "" while it is (then null, and
  // "connected" true).
  std::string port_text;
  std::string started;  // the run's start, ISO 8601 UTC with milliseconds
  std::string version;
  char decimal_separator = '.';  // the one of the user's texts, as a one-letter string
  // How pictures are measured, as "measure": {"threshold": "otsu" or N, "roi":
  // {"x", "y", "width", "height"} or null, "pixel_size": {"x_um", "y_um"} or null}.
  MeasureRule measure;
  // --publish: "published" and "publish_dropped", the batches the broker took and
  // those dropped unsent, after "measure"; neither without publishing.
  bool publishing = false;
  uint64_t published = 0, publish_dropped = 0;
};
std::string StatusJson(const RunStatus& status);

// The link readout of --stats, as the numbers it shows and as its line: {"images_per_s",
// "kb_per_s", "line_percent", "failed", "line"}.
std::string StatsJson(double images_per_s, double kb_per_s, int64_t line_percent,
                      int64_t failed, const std::string& line);

// {"state": "lost"|"found", "name": NAME, "text": the words of status line 5}
std::string PortJson(bool lost, const std::string& name, const std::string& text);

// {"error": TEXT}
std::string ErrorJson(std::string_view text);

// One Server-Sent Event: "event: NAME\n", "id: ID\n" when `id` is not empty, one
// "data: " line (JSON has no line breaks), and the blank line that ends it.
std::string EventText(std::string_view name, std::string_view id, std::string_view data);

}  // namespace gris
