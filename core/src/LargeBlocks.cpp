#include "qorstd/LargeBlocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace qorstd {

namespace {

// Blocks of this size or more start on a huge-page boundary and take whole
// huge pages: a huge page lies on its own boundary, within one advised
// range. The rest of the last one is only address space until it is
// written; once written, a block of half a huge page holds a whole one.
const size_t kLargeBlockBytes = size_t(512) << 10;
// The transparent huge page of the systems the library runs on.
const size_t kHugePageBytes = size_t(2) << 20;

}  // namespace

void* AllocateBlock(size_t bytes) noexcept {
    if (bytes == 0) bytes = 1;
#ifdef MADV_HUGEPAGE
    if (bytes >= kLargeBlockBytes && bytes <= SIZE_MAX - kHugePageBytes) {
        const size_t whole = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        void* block = nullptr;
        if (::posix_memalign(&block, kHugePageBytes, whole) == 0) {
            // A refusal (no huge pages configured) changes nothing the
            // caller sees.
            (void)::madvise(block, whole, MADV_HUGEPAGE);
            return block;
        }
        // Short of room for the rounding, the block may still fit as asked.
    }
#endif
    return std::malloc(bytes);
}

}  // namespace qorstd
