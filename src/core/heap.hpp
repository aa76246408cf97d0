#pragma once
// Memory the process frees stays with its allocator, ready for later allocations: after a
// school's document is replaced or a screen's large index dropped, hundreds of megabytes would
// stay resident though nothing uses them. These hand the free pages back to the system.
namespace orp {

// Sets the allocator up for a process that holds one large document: blocks of 128 KiB and more
// (a download's text, the document's arenas, index vectors) are mapped on their own and handed
// back when freed, and threads share two arenas instead of one each. Call it first in main,
// before any other thread exists.
void tuneHeapForLargeDocuments();

// Gives the free pages of every allocator arena back to the system now (glibc's malloc_trim).
// Takes a few milliseconds on a large heap.
void releaseFreedMemory();

// The same, on a thread of its own about a second later; requests made meanwhile are served by
// that one pass. Call it after freeing something large, from any thread.
void releaseFreedMemorySoon();

}  // namespace orp
