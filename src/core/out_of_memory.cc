/*
 * Keeps one cleanup in an atomic and, as the new-handler, ends the process when an allocation
 * fails.
 */
#include "core/out_of_memory.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/raw_error_output.h"

namespace gris {
namespace {

std::atomic<void (*)()> g_cleanup{nullptr};

}  // namespace

void FailOutOfMemory() {
  WriteRawError("gris: memoire insuffisante, fin du programme\n");
  if (void (*cleanup)() = g_cleanup.load()) cleanup();
  // _Exit skips atexit handlers and static destructors, which could ask for memory again.
  std::_Exit(EXIT_FAILURE);
}

void SetOutOfMemoryCleanup(void (*cleanup)()) { g_cleanup.store(cleanup); }

void EndProgramWhenMemoryRunsOut() { std::set_new_handler(FailOutOfMemory); }

}  // namespace gris
