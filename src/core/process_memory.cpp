#include "core/process_memory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavro {

void set_up_process_memory() {
#if defined(__GLIBC__)
  // By default the C library raises its mmap threshold to the largest block freed (up to
  // 32 MiB) and keeps twice that free at each arena's top. Answers are made on pool workers
  // and freed on the UI thread, into the workers' arenas, which kept hundreds of MiB after a
  // burst of calls. Fixed, they bound what each top keeps; the pool's releases give back the
  // free pages below the tops. Not lower: a streamed piece (up to 384 KiB) or buffer over the
  // mmap threshold is mapped and faulted in afresh each time, which slowed streaming.
  ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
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
