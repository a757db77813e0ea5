#include "qorstd/LargeBlocks.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace qorstd {

void AdviseLargeBlock(void* block, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    if (block == nullptr || bytes < kLargeBlockBytes) return;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const uintptr_t page = static_cast<uintptr_t>(pageSize);
    // A mapped block's header lies in the mapping's first page and its
    // usable end is the mapping's end: advising from page to page takes the
    // mapping whole instead of splitting it in three.
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t begin = start & ~(page - 1);
    const uintptr_t end = (start + ::malloc_usable_size(block) + page - 1) & ~(page - 1);
    // A refusal (no huge pages configured) changes nothing the caller sees.
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace qorstd
