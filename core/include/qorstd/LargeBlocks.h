// Fresh memory for document-sized blocks.
#pragma once

#include <cstddef>

namespace qorstd {

// Blocks of this size or more are mappings of their own with the C
// allocator's default limits, never part of its heap.
const size_t kLargeBlockBytes = size_t(32) << 20;

// Asks for huge pages behind a large block fresh from malloc, before it is
// written. Filling fresh 4 KB pages costs a fault each: a 50 MB document in
// Base64 takes longer to fault in than to hash, and huge pages take a small
// part of that. The advice covers the block's whole mapping, so the mapping
// stays one piece that realloc can still move without a copy, and the
// advice moves with it. A hint only: smaller blocks, and systems that do
// not offer huge pages, are left as they are.
void AdviseLargeBlock(void* block, size_t bytes) noexcept;

}  // namespace qorstd
