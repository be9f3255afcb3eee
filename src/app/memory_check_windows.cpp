/*
 * Probes by reserving and committing the block with VirtualAlloc, then releasing it.
 */
#include <windows.h>

#include "app/memory_check.h"

namespace sp {

bool memoryAvailable(size_t bytes) {
  void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!block) return false;
  VirtualFree(block, 0, MEM_RELEASE);
  return true;
}

}  // namespace sp
