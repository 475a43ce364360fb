#pragma once

// POSIX's mkdtemp for the tests that make a folder of their own with it, built
// for Windows too: the Windows test build includes this header first in every
// test file (tests/CMakeLists.txt). Replaces the trailing "XXXXXX" of `pattern`
// and makes that folder, new; gives `pattern`, or null when it cannot.
extern "C" char* mkdtemp(char* pattern);
