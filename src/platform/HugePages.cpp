#include "platform/HugePages.h"

#include <cstdint>

#include <sys/mman.h>

void adviseHugePages(void *block, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    // Smaller blocks come from the heap's own pages, where the hint buys nothing.
    constexpr std::size_t smallest = std::size_t(4) << 20;
    constexpr std::uintptr_t pageSize = 4096;
    if (bytes < smallest)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const auto first = (start + pageSize - 1) & ~(pageSize - 1);
    const auto last = (start + bytes) & ~(pageSize - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE); // only a hint
#else
    (void)block;
    (void)bytes;
#endif
}
