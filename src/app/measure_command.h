#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "picture/measure_rule.h"

namespace gris {

// `gris measure FILE...`: measures each picture file as the run measures frames,
// by `rule` (the shape and the beam), and writes on `out` the CSV header
// `file,width,height,` and the measure columns (record/measure_row.h), then one row
// per file read, in the order given, the name as given (quoted when it needs to be). A file
// that cannot be read, or is larger than 255 x 255, gives the line
// `gris: <file>: <reason>` on `err` and the others are still measured. A failure
// to write `out` stops the command with `gris: cannot write the measures: <reason>`
// on `err`. Gives the exit status: 1 when any file or the output failed, else 0.
int RunMeasureCommand(const std::vector<std::string>& files, const MeasureRule& rule,
                      std::FILE* out, std::FILE* err);

}  // namespace gris
