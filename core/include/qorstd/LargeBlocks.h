// Fresh memory for document-sized blocks.
#pragma once

#include <cstddef>

namespace qorstd {

// A block of at least `bytes` (1 for 0) that free() and realloc() take like
// any other, or nullptr when there is no memory. A document-sized block
// asks for huge pages before it is written: on virtual machines that shadow
// the page tables each fresh 4 KB page costs a fault of up to some 20
// microseconds, so the Base64 text of a 1.4 MB document, filled page by
// page, costs more than parsing it; one huge page is zeroed in a small part
// of that. A hint only: systems that do not offer huge pages give 4 KB
// pages as before.
void* AllocateBlock(size_t bytes) noexcept;

}  // namespace qorstd
