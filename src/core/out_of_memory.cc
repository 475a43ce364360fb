#include "core/out_of_memory.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace gris {
namespace {

std::atomic<void (*)()> g_cleanup{nullptr};

}  // namespace

void FailOutOfMemory() {
  // write() rather than stdio, which may want memory of its own.
  static constexpr char kMessage[] = "gris: memoire insuffisante, fin du programme\n";
  const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  if (void (*cleanup)() = g_cleanup.load()) cleanup();
  std::_Exit(EXIT_FAILURE);
}

void SetOutOfMemoryCleanup(void (*cleanup)()) { g_cleanup.store(cleanup); }

void EndProgramWhenMemoryRunsOut() { std::set_new_handler(FailOutOfMemory); }

}  // namespace gris
