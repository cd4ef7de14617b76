#pragma once

#include <cstddef>

// A hint that a large block about to be written front to back (a volume, a
// file read whole, a catalogue text) should get huge pages: one page fault
// per 2 MiB instead of one per 4 KiB. Blocks under a few MiB, and systems
// without the hint, are left alone.
void adviseHugePages(void *block, std::size_t bytes);
