#pragma once

#include "app/command_line.h"
#include "app/instrument.h"

namespace gris {

// `gris show PATH...`: the pictures of the files and recording folders given
// (record/shown_pictures.h), one at a time in the window, each drawn, measured and
// written on the status lines as the run shows a frame: the picture, its axes and
// the results on line 4, with the file, its rank and its recorded time on line 5.
// Keys step through them (the right and left arrows, Space and Backspace; Home and
// End), act on the picture as in the run (G, N, A, R, S), and Q ends; so do the
// window closed and a stop request. The settings file, --scale, --grid and the
// measure rule apply as in the run. Gives the exit status: 0 at the end, 1 with one
// line on platform.errors when there is nothing to show, a folder cannot be listed,
// the named settings file cannot be read or no window can be opened.
int RunShowCommand(const CommandLine& command_line, const InstrumentPlatform& platform);

}  // namespace gris
