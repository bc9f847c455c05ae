#include "core/process_memory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavro {

namespace {
constexpr int kMmapThreshold = 1 << 20;
constexpr int kArenaMax = 8;
}  // namespace

void set_up_process_memory() {
#if defined(__GLIBC__)
  // By default the C library raises its mmap threshold to the largest block freed (up to
  // 32 MiB), after which answers of that size come from the arenas, and lets each arena keep
  // twice that free at its top. A fixed threshold keeps large answers in mappings of their
  // own, unmapped when freed, and arena tops at the default trim threshold.
  if (std::getenv("XMEM_OFF")) return;
  if (const char* x = std::getenv("XMEM_MMAP")) { if (std::atoi(x) > 0) ::mallopt(M_MMAP_THRESHOLD, std::atoi(x)); } else
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  if (const char* x = std::getenv("XMEM_ARENA")) { if (std::atoi(x) > 0) ::mallopt(M_ARENA_MAX, std::atoi(x)); return; }
  // Hundreds of pool workers would otherwise get up to eight arenas per core, each holding
  // what was freed into it.
  ::mallopt(M_ARENA_MAX, kArenaMax);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  if (std::getenv("XMEM_NOTRIM")) return;
  ::malloc_trim(0);
#endif
}

}  // namespace tavro
