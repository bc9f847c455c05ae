#pragma once
// The C library allocator of this process: its settings, and giving free memory back.

namespace tavro {

// Sets the allocator up for answers of up to tens of MB made on worker threads and freed on
// the UI thread. Once at start-up, before other threads start.
void set_up_process_memory();

// Gives the allocator's free memory back to the system: the whole free pages of every arena
// and the main heap's top. It holds each arena's lock while it works (up to seconds with
// hundreds of MiB to give back), and a thread that allocates or frees in that arena meanwhile
// waits. The blocking pool calls it only when it has been quiet for a moment and the rest of
// the process says it is quiet too (the application: the UI thread's main loop idle).
void release_free_memory();

}  // namespace tavro
