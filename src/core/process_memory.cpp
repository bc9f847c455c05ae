#include "core/process_memory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavro {

void set_up_process_memory() {
#if defined(__GLIBC__)
  // By default the C library raises its mmap threshold to the largest block freed (up to
  // 32 MiB): answers of up to that size then come from the arenas, and each arena keeps twice
  // that free at its top. Answers are made on pool workers and freed on the UI thread, into
  // the workers' arenas, which kept hundreds of MiB after a burst of calls. At its initial
  // value, fixed, blocks of 128 KiB and more have mappings of their own, unmapped when freed.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Hundreds of pool workers would otherwise get up to eight arenas per core.
  ::mallopt(M_ARENA_MAX, 8);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace tavro
