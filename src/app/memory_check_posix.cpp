/*
 * Probes with an anonymous private mmap, unmapped at once, so address-space limits apply.
 */
#include <sys/mman.h>

#include "app/memory_check.h"

namespace sp {

bool memoryAvailable(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  munmap(block, bytes);
  return true;
}

}  // namespace sp
