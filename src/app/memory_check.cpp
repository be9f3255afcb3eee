/*
 * Probes by allocating the block with malloc and freeing it at once.
 */
#include "app/memory_check.h"

#include <cstdlib>

namespace sp {

bool memoryAvailable(size_t bytes) {
  void* probe = std::malloc(bytes);
  std::free(probe);
  return probe != nullptr;
}

}  // namespace sp
