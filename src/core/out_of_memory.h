#pragma once

namespace gris {

// Ends the program with an out-of-memory error: a message on standard error, the
// cleanup given to SetOutOfMemoryCleanup (the terminal given back), exit status 1.
// For memory that cannot be had, wherever it was asked for.
[[noreturn]] void FailOutOfMemory();

// What must happen before the program ends out of memory; it may not allocate.
void SetOutOfMemoryCleanup(void (*cleanup)());

// Makes every failed memory request of the program (a string, a vector, a thread)
// end it through FailOutOfMemory, instead of a std::bad_alloc that nothing catches
// and that would abort it.
void EndProgramWhenMemoryRunsOut();

}  // namespace gris
