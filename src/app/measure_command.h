#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace gris {

// `gris measure FILE...`: measures each picture file with the program's own
// moments and threshold and writes on `out` the CSV header
// `file,width,height,gx,gy,surf,i1,i2,angle_rad,angle_deg`, then one row per file
// read, in the order given, the name as given (quoted when it needs to be). A file
// that cannot be read, or is larger than 255 x 255, gives the line
// `gris: <file>: <reason>` on `err` and the others are still measured. A failure
// to write `out` stops the command with `gris: cannot write the measures: <reason>`
// on `err`. Gives the exit status: 1 when any file or the output failed, else 0.
int RunMeasureCommand(const std::vector<std::string>& files, std::FILE* out, std::FILE* err);

}  // namespace gris
