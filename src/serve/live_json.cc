#include "serve/live_json.h"

#include <nlohmann/json.hpp>

namespace gris {
namespace {

using Json = nlohmann::ordered_json;

// The JSON text of a CSV number field: the very text the CSV has, which JSON reads
// as the same number (the CSV's shortest form reads back to the same double); a
// field that is no JSON number as it stands (nan, inf: never a measure) as null.
std::string NumberText(const std::string& field) {
  const Json value = Json::parse(field, nullptr, /*allow_exceptions=*/false);
  return value.is_number() ? field : "null";
}

// The text of `json`; a text that is not UTF-8 (a device path may be anything) has
// its bad bytes replaced rather than failing.
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string RowJson(const std::vector<std::string>& columns,
                    const std::vector<std::string>& fields, const TextSets& texts) {
  // Written member by member, so that numbers keep the CSV's own text; names and
  // strings go through the library's escaping.
  std::string row = "{";
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& field = i < fields.size() ? fields[i] : std::string();
    if (i > 0) row += ',';
    row += Dump(Json(columns[i]));
    row += ':';
    if (field.empty()) {
      row += "null";
    } else if (columns[i] == "whole") {
      row += field == "1" ? "true" : "false";
    } else if (columns[i] == "time") {
      row += Dump(Json(field));
    } else {
      row += NumberText(field);
    }
  }
  for (const auto& [set_name, set] : texts) {
    Json object = Json::object();
    for (const auto& [name, text] : set) object[name] = text.empty() ? Json(nullptr) : Json(text);
    row += ',' + Dump(Json(set_name)) + ':' + Dump(object);
  }
  row += '}';
  return row;
}

namespace {

// The rule as the status route gives it.
Json MeasureJson(const MeasureRule& rule) {
  Json json = Json::object();
  json["threshold"] = rule.otsu ? Json("otsu") : Json(rule.threshold);
  json["roi"] = nullptr;
  if (const std::optional<PictureRegion>& roi = rule.roi) {
    json["roi"] = {{"x", roi->x}, {"y", roi->y}, {"width", roi->width}, {"height", roi->height}};
  }
  json["pixel_size"] = nullptr;
  if (const std::optional<PixelSize>& size = rule.pixel_size) {
    json["pixel_size"] = {{"x_um", size->x_um}, {"y_um", size->y_um}};
  }
  return json;
}

}  // namespace

std::string StatusJson(const RunStatus& status) {
  Json json = Json::object();
  json["port"] = status.port;
  json["device"] = status.device.empty() ? Json(nullptr) : Json(status.device);
  json["baud"] = status.baud;
  json["receptions"] = status.receptions;
  json["whole"] = status.whole;
  json["failed"] = status.failed;
  json["connected"] = status.port_text.empty();
  json["port_text"] = status.port_text.empty() ? Json(nullptr) : Json(status.port_text);
  json["started"] = status.started;
  json["version"] = status.version;
  json["decimal_separator"] = std::string(1, status.decimal_separator);
  json["measure"] = MeasureJson(status.measure);
  if (status.publishing) {
    json["published"] = status.published;
    json["publish_dropped"] = status.publish_dropped;
  }
  return Dump(json);
}

std::string StatsJson(double images_per_s, double kb_per_s, int64_t line_percent,
                      int64_t failed, const std::string& line) {
  Json json = Json::object();
  json["images_per_s"] = images_per_s;
  json["kb_per_s"] = kb_per_s;
  json["line_percent"] = line_percent;
  json["failed"] = failed;
  json["line"] = line;
  return Dump(json);
}

std::string PortJson(bool lost, const std::string& name, const std::string& text) {
  Json json = Json::object();
  json["state"] = lost ? "lost" : "found";
  json["name"] = name;
  json["text"] = text;
  return Dump(json);
}

std::string ErrorJson(std::string_view text) {
  Json json = Json::object();
  json["error"] = text;
  return Dump(json);
}

std::string EventText(std::string_view name, std::string_view id, std::string_view data) {
  std::string text = "event: ";
  text += name;
  text += '\n';
  if (!id.empty()) {
    text += "id: ";
    text += id;
    text += '\n';
  }
  text += "data: ";
  text += data;
  text += "\n\n";
  return text;
}

}  // namespace gris
