/*
 * Checks the JSON and event texts sent to the live view. RowJson pairs column names with a CSV
 * row's fields by position and carries the number texts over unparsed, so the page shows the same
 * digits as the file. The other functions write the run's status, flow figures, port changes and
 * errors, and EventText wraps such a text as a server-sent event. Whole strings are compared, so
 * member order and spacing are fixed here too.
 */
#include "serve/live_json.h"

#include <gtest/gtest.h>

namespace gris {
namespace {

// Two columns are not written as numbers: time becomes a string and whole becomes true or false. A
// row needs one field per name, 13 here.
const std::vector<std::string> kColumns{"index", "time", "width", "height", "bytes", "whole",
                                        "gx", "gy", "surf", "i1", "i2", "angle_rad", "angle_deg"};

TEST(RowJson, TheCsvRowsFieldsWithTheirOwnNumberTexts) {
  // The angle has 17 significant digits; rounding it on the way through would change the text.
  EXPECT_EQ(RowJson(kColumns, {"7", "2026-12-15T08:41:02.123Z", "40", "30", "1200", "1", "9.5",
                               "11.5", "40", "330", "50", "-1.5707963267948966",
                               "-90.0000760198121"}),
            R"({"index":7,"time":"2026-12-15T08:41:02.123Z","width":40,"height":30,)"
            R"("bytes":1200,"whole":true,"gx":9.5,"gy":11.5,"surf":40,"i1":330,"i2":50,)"
            R"("angle_rad":-1.5707963267948966,"angle_deg":-90.0000760198121})");
}

TEST(RowJson, AFailedRowHasNullsAndFalse) {
  // An empty field means no value and becomes null, while "0" is a value: bytes stays 0 and whole
  // turns false.
  EXPECT_EQ(RowJson(kColumns, {"8", "2026-12-15T08:41:03.000Z", "", "", "0", "0", "", "", "", "",
                               "", "", ""}),
            R"({"index":8,"time":"2026-12-15T08:41:03.000Z","width":null,"height":null,)"
            R"("bytes":0,"whole":false,"gx":null,"gy":null,"surf":null,"i1":null,"i2":null,)"
            R"("angle_rad":null,"angle_deg":null})");
}

TEST(RowJson, TheTextsGoAfterTheColumnsAsStringsOrNull) {
  const std::vector<std::string> columns{"index", "gx"};
  // The texts sit in their own objects, so gx can be both the number 9.5 and the text "9,5"
  // without a clash. An empty text becomes null, as an empty field does.
  EXPECT_EQ(RowJson(columns, {"3", "9.5"},
                    {{"texts", {{"results", "Gx :9,5; \"quoted\""}, {"gx", "9,5"}, {"major", ""}}},
                     {"short_texts", {{"gx", "9,5"}}}}),
            R"({"index":3,"gx":9.5,"texts":{"results":"Gx :9,5; \"quoted\"","gx":"9,5",)"
            R"("major":null},"short_texts":{"gx":"9,5"}})");
  EXPECT_EQ(RowJson(columns, {"3", "9.5"}, {}), R"({"index":3,"gx":9.5})") << "no texts, no member";
}

TEST(RowJson, NumberFormsJsonReadsAndOnesItCannot) {
  const std::vector<std::string> columns{"a", "b", "c", "d", "e", "f"};
  // JSON has no nan or infinity and wants a digit after the decimal point, so "nan", "-inf" and
  // "1." become null. Copied as they are, they would make the whole row unreadable to a parser.
  EXPECT_EQ(RowJson(columns, {"1e-06", "-0", "0.5", "nan", "-inf", "1."}),
            R"({"a":1e-06,"b":-0,"c":0.5,"d":null,"e":null,"f":null})");
}

TEST(LiveJson, StatusStatsPortErrorAndEvents) {
  RunStatus status;
  status.port = "/dev/ttyUSB0";
  // A lone 0xFF byte is not valid UTF-8. It comes out as EF BF BD, the replacement character
  // U+FFFD, which keeps the text valid JSON.
  status.device = "/dev/\xff";
  status.baud = 4000000;
  status.receptions = 3;
  status.whole = 2;
  status.failed = 1;
  status.port_text = "port serie perdu : /dev/ttyUSB0";
  status.started = "2026-12-15T08:41:02.123Z";
  status.version = "1.0.0";
  status.decimal_separator = ',';
  // With otsu set, the threshold is written as the word "otsu" in place of a number.
  status.measure.otsu = true;
  status.measure.roi = PictureRegion{10, 20, 100, 80};
  status.measure.pixel_size = PixelSize{5.5, 4.75};
  EXPECT_EQ(StatusJson(status),
            "{\"port\":\"/dev/ttyUSB0\",\"device\":\"/dev/\xEF\xBF\xBD\",\"baud\":4000000,\"receptions\":3,"
            R"("whole":2,"failed":1,"connected":false,"port_text":"port serie perdu : /dev/ttyUSB0",)"
            R"("started":"2026-12-15T08:41:02.123Z",)"
            R"("version":"1.0.0","decimal_separator":",","measure":{"threshold":"otsu",)"
            R"("roi":{"x":10,"y":20,"width":100,"height":80},)"
            R"("pixel_size":{"x_um":5.5,"y_um":4.75}}})");
  // A run that publishes counts the batches too, after the rest.
  status.publishing = true;
  // The text compared above, made before publishing was set, ends after measure: the two counts
  // are absent, not zero, in a run that does not publish.
  status.published = 12;
  status.publish_dropped = 3;
  EXPECT_TRUE(StatusJson(status).ends_with(
      R"("pixel_size":{"x_um":5.5,"y_um":4.75}},"published":12,"publish_dropped":3})"))
      << StatusJson(status);
  // The numbers keep a decimal point whatever the line says; the line is passed through with its
  // commas.
  EXPECT_EQ(StatsJson(2.8, 11.5, 100, 0, "flux : 2,8 images/s 11,5 ko/s 100 % ligne, echecs 0"),
            R"({"images_per_s":2.8,"kb_per_s":11.5,"line_percent":100,"failed":0,)"
            R"("line":"flux : 2,8 images/s 11,5 ko/s 100 % ligne, echecs 0"})");
  EXPECT_EQ(PortJson(false, "COM3", "port serie trouve : COM3"),
            R"({"state":"found","name":"COM3","text":"port serie trouve : COM3"})");
  EXPECT_EQ(ErrorJson("a \"quote\""), R"({"error":"a \"quote\""})");
  EXPECT_EQ(EventText("reception", "12", "{}"), "event: reception\nid: 12\ndata: {}\n\n");
  // An empty id drops the id line altogether. The blank line at the end is what closes an event
  // for the reader.
  EXPECT_EQ(EventText("stats", "", "{}"), "event: stats\ndata: {}\n\n");
}

}  // namespace
}  // namespace gris
