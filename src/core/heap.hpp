#pragma once
// Memory the process frees stays with its allocator, ready for later allocations: after a
// school's document is replaced or a screen's large index dropped, hundreds of megabytes would
// stay resident though nothing uses them. These hand the free pages back to the system.
namespace orp {

// Gives the free pages of every allocator arena back to the system now (glibc's malloc_trim).
// Takes a few milliseconds on a large heap.
void releaseFreedMemory();

// The same, on a thread of its own about a second later; requests made meanwhile are served by
// that one pass. Call it after freeing something large, from any thread.
void releaseFreedMemorySoon();

}  // namespace orp
